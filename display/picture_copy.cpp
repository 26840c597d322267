#include "display/picture_copy.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int32_t fullScreenAspectWidth = 4;
constexpr int32_t fullScreenAspectHeight = 3;

struct Rect {
  int32_t left, top, width, height;
};

// The largest rectangle of the given shape inside width x height, centred.
Rect fitRect(int32_t width, int32_t height, int32_t shapeWidth, int32_t shapeHeight) {
  int32_t w = width;
  int32_t h = int32_t(int64_t(width) * shapeHeight / shapeWidth);
  if (h > height) {
    h = height;
    w = int32_t(int64_t(height) * shapeWidth / shapeHeight);
  }
  return {(width - w) / 2, (height - h) / 2, w, h};
}

// The first picture row (or column) that shows frame buffer row (or column) i of `count`.
int32_t firstShowing(int32_t i, int32_t pictureSize, int32_t count) {
  return int32_t((int64_t(i) * pictureSize + count - 1) / count);
}

uint32_t* targetRow(const PictureTarget& target, int32_t pictureRow) {
  return reinterpret_cast<uint32_t*>(target.pixels +
                                     size_t(target.top + pictureRow) * target.pitch) +
         target.left;
}

// Picture rows and columns that changed.
struct PictureArea {
  int32_t top, bottom, left, right;  // bottom and right exclusive
};

// Copies columns left..right of frame buffer row y onto the picture pixels that show them.
PictureArea copySpan(const ScreenContext& screen, const PictureTarget& target, int32_t y,
                     int32_t left, int32_t right) {
  PictureArea area = {firstShowing(y, target.height, screen.height),
                      firstShowing(y + 1, target.height, screen.height),
                      firstShowing(left, target.width, screen.width),
                      firstShowing(right + 1, target.width, screen.width)};
  const uint32_t* source = screen.pages[0].data() + size_t(y) * screen.width;
  for (int32_t row = area.top; row < area.bottom; ++row) {
    uint32_t* out = targetRow(target, row);
    if (target.width == screen.width) {
      std::memcpy(out + left, source + left, size_t(right - left + 1) * sizeof(uint32_t));
    } else {
      for (int32_t x = area.left; x < area.right; ++x) {
        out[x] = source[target.sourceColumn[x]];
      }
    }
  }
  return area;
}

}  // namespace

PictureTarget placePicture(uint8_t* pixels, int32_t pitch, int32_t targetWidth,
                           int32_t targetHeight, const ScreenContext& screen, bool fullScreen) {
  bool oneToOne = targetWidth == screen.width && targetHeight == screen.height;
  Rect place = oneToOne     ? Rect{0, 0, screen.width, screen.height}
               : fullScreen ? fitRect(targetWidth, targetHeight, fullScreenAspectWidth,
                                      fullScreenAspectHeight)
                            : fitRect(targetWidth, targetHeight, screen.width, screen.height);
  PictureTarget target;
  target.pixels = pixels;
  target.pitch = pitch;
  target.left = place.left;
  target.top = place.top;
  target.width = place.width;
  target.height = place.height;
  target.sourceColumn.resize(place.width);
  for (int32_t x = 0; x < place.width; ++x) {
    target.sourceColumn[x] = int32_t(int64_t(x) * screen.width / place.width);
  }
  return target;
}

std::vector<PictureBand> copyChangedRows(ScreenContext& screen, const PictureTarget& target,
                                         bool everyRow) {
  std::vector<PictureBand> bands;
  int32_t y = 0;
  while (y < screen.height) {
    if (!everyRow && screen.dirtyRows[y] == 0) {
      ++y;
      continue;
    }
    PictureArea changed = {target.height, 0, target.width, 0};
    for (; y < screen.height && (everyRow || screen.dirtyRows[y] != 0); ++y) {
      ScreenContext::DirtySpan span =
          everyRow ? ScreenContext::DirtySpan{0, screen.width - 1} : screen.dirtySpans[y];
      screen.dirtyRows[y] = 0;
      PictureArea area = copySpan(screen, target, y, span.left, span.right);
      if (area.bottom > area.top && area.right > area.left) {
        changed = {std::min(changed.top, area.top), std::max(changed.bottom, area.bottom),
                   std::min(changed.left, area.left), std::max(changed.right, area.right)};
      }
    }
    if (changed.bottom > changed.top) {
      bands.push_back({target.left + changed.left, target.top + changed.top,
                       changed.right - changed.left, changed.bottom - changed.top});
    }
  }
  return bands;
}
