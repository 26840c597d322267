#pragma once

// Copies the changed rows of the frame buffer onto a 32-bit target (the window's surface),
// scaled by whole pixels to the picture's place on it.

#include <cstdint>
#include <vector>

#include "display/screen.h"

// Where the frame buffer is shown on the target, and which frame buffer column feeds each
// picture column.
struct PictureTarget {
  uint8_t* pixels = nullptr;
  int32_t pitch = 0;  // bytes per target row
  int32_t left = 0;
  int32_t top = 0;
  int32_t width = 0;
  int32_t height = 0;
  std::vector<int32_t> sourceColumn;
};

// A rectangle of the target that changed: a run of rows, as wide as their changes.
struct PictureBand {
  int32_t left;
  int32_t top;
  int32_t width;
  int32_t height;
};

// Full screen shows the picture at the largest 4:3 size the target holds; a window at the
// largest size of the screen's own shape. A target of the screen's size shows it 1:1.
PictureTarget placePicture(uint8_t* pixels, int32_t pitch, int32_t targetWidth,
                           int32_t targetHeight, const ScreenContext& screen, bool fullScreen);

// Copies the changed parts of the rows marked in dirtyRows (or every row whole) and clears
// their marks. Returns the target rectangles written. The caller holds screenLock.
std::vector<PictureBand> copyChangedRows(ScreenContext& screen, const PictureTarget& target,
                                         bool everyRow);
