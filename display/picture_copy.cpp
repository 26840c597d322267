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

// The first picture row that shows frame buffer row y.
int32_t firstPictureRow(const PictureTarget& target, int32_t y, int32_t screenHeight) {
  return int32_t((int64_t(y) * target.height + screenHeight - 1) / screenHeight);
}

uint32_t* targetRow(const PictureTarget& target, int32_t pictureRow) {
  return reinterpret_cast<uint32_t*>(target.pixels +
                                     size_t(target.top + pictureRow) * target.pitch) +
         target.left;
}

// Copies frame buffer row y onto every picture row that shows it; returns those rows.
RowBand copyRow(const ScreenContext& screen, const PictureTarget& target, int32_t y) {
  int32_t top = firstPictureRow(target, y, screen.height);
  int32_t end = firstPictureRow(target, y + 1, screen.height);
  const uint32_t* source = screen.pages[0].data() + size_t(y) * screen.width;
  for (int32_t row = top; row < end; ++row) {
    uint32_t* out = targetRow(target, row);
    if (target.width == screen.width) {
      std::memcpy(out, source, size_t(screen.width) * sizeof(uint32_t));
    } else {
      for (int32_t x = 0; x < target.width; ++x) {
        out[x] = source[target.sourceColumn[x]];
      }
    }
  }
  return {top, end - top};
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

std::vector<RowBand> copyChangedRows(ScreenContext& screen, const PictureTarget& target,
                                     bool everyRow) {
  std::vector<RowBand> bands;
  int32_t y = 0;
  while (y < screen.height) {
    if (!everyRow && screen.dirtyRows[y] == 0) {
      ++y;
      continue;
    }
    RowBand band = {target.height, 0};
    int32_t end = 0;
    for (; y < screen.height && (everyRow || screen.dirtyRows[y] != 0); ++y) {
      screen.dirtyRows[y] = 0;
      RowBand rows = copyRow(screen, target, y);
      if (rows.height > 0) {
        band.top = std::min(band.top, rows.top);
        end = std::max(end, rows.top + rows.height);
      }
    }
    if (end > band.top) {
      bands.push_back({target.top + band.top, end - band.top});
    }
  }
  return bands;
}
