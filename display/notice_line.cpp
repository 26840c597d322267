#include "display/notice_line.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "display/font.h"
#include "display/screen.h"

namespace {

constexpr uint8_t leftmostPixelBit = 0x80;

// The line shown: where, and the pixels it covers as they were, row by row.
struct NoticeLine {
  bool shown = false;
  int32_t left = 0;
  int32_t top = 0;
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint32_t> under;
  int32_t screenWidth = 0;  // the screen it was drawn on: a line of another mode is forgotten
  int32_t screenHeight = 0;
};

NoticeLine notice;

void markShown(ScreenContext& s) {
  for (int32_t y = notice.top; y < notice.top + notice.height; ++y) {
    markDirtySpan(s, y, notice.left, notice.left + notice.width - 1);
  }
}

void putBack(ScreenContext& s) {
  notice.shown = false;
  if (s.width != notice.screenWidth || s.height != notice.screenHeight) {
    return;
  }
  for (int32_t y = 0; y < notice.height; ++y) {
    const auto from = notice.under.begin() + static_cast<std::ptrdiff_t>(y) * notice.width;
    std::copy(from, from + notice.width, pixelRow(s, notice.top + y) + notice.left);
  }
  markShown(s);
}

void drawGlyph(ScreenContext& s, const uint8_t* glyph, int32_t x0) {
  for (int32_t y = 0; y < s.cellHeight; ++y) {
    uint32_t* pixel = pixelRow(s, notice.top + y) + x0;
    for (int32_t x = 0; x < cellWidth; ++x) {
      pixel[x] = (glyph[y] & (leftmostPixelBit >> x)) != 0 ? s.foreground : s.background;
    }
  }
}

}  // namespace

void showNoticeLine(int32_t row, int32_t column, std::string_view text) {
  std::lock_guard guard(screenLock);
  ScreenContext* screen = currentScreen();
  if (screen == nullptr) {
    return;
  }
  ScreenContext& s = *screen;
  if (notice.shown) {
    putBack(s);
  }
  const uint8_t* font = fontForCellHeight(s.cellHeight);
  const int32_t top = (row - 1) * s.cellHeight;
  const int32_t left = (column - 1) * cellWidth;
  const int32_t cells =
      std::min<int32_t>(static_cast<int32_t>(text.size()), (s.width - left) / cellWidth);
  if (font == nullptr || row < 1 || column < 1 || top + s.cellHeight > s.height || cells <= 0) {
    return;
  }
  notice = NoticeLine{true, left, top, cells * cellWidth, s.cellHeight, {}, s.width, s.height};
  notice.under.reserve(static_cast<size_t>(notice.width) * static_cast<size_t>(notice.height));
  for (int32_t y = 0; y < notice.height; ++y) {
    const uint32_t* from = pixelRow(s, top + y) + left;
    notice.under.insert(notice.under.end(), from, from + notice.width);
  }
  for (int32_t i = 0; i < cells; ++i) {
    const auto code = static_cast<uint8_t>(text[static_cast<size_t>(i)]);
    drawGlyph(s, font + size_t{code} * static_cast<size_t>(s.cellHeight), left + i * cellWidth);
  }
  markShown(s);
}

void clearNoticeLine() {
  std::lock_guard guard(screenLock);
  ScreenContext* screen = currentScreen();
  if (screen != nullptr && notice.shown) {
    putBack(*screen);
  }
  notice.shown = false;
}
