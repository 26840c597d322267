#pragma once

// Copies the changed parts of the game's picture (platform/platform.h) onto a 32-bit target (a
// window's surface, a canvas), scaled to the picture's place on it by area sampling: each
// picture pixel shows the frame buffer pixels it covers, each weighted by the share of the
// picture pixel's area it covers. At whole-number scales that is every frame buffer pixel
// repeated, the same picture as nearest-pixel scaling; at fractional scales every game pixel
// keeps one size, with a soft seam one picture pixel wide where two meet; shrinking keeps
// one-pixel lines visible as a blend.
//
// Rounding: the weights of each axis are kept in 1/2048 of a picture pixel (the share of each
// covered pixel rounded so that they sum to exactly one) and each channel of the mix is rounded
// to the nearest level once, so a channel is within 3/4 of a level of the exact mix. A picture
// pixel covered by one colour shows exactly that colour.

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/platform.h"

// The size of the game's picture, in frame buffer pixels: the mode's.
struct PictureSize {
  int32_t width;
  int32_t height;
};

// How the picture's columns and rows cover the frame buffer's: the copy's own tables
// (platform/picture_copy.cpp), made by placePicture.
struct PictureCovering;

// A rectangle of the target that changed.
struct PictureBand {
  int32_t left;
  int32_t top;
  int32_t width;
  int32_t height;
};

// Where the frame buffer is shown on the target, and how the picture covers it.
struct PictureTarget {
  uint8_t* pixels = nullptr;
  int32_t pitch = 0;  // bytes per target row
  int32_t left = 0;
  int32_t top = 0;
  int32_t width = 0;
  int32_t height = 0;
  std::shared_ptr<const PictureCovering> covering;
  std::vector<PictureBand> bands;  // of the last copy; kept to spare an allocation per copy
};

enum class PictureScale {
  Fitted,         // as large as the target holds, in the shape below
  WholeMultiple,  // the largest whole multiple of the mode that fits
};

// Fitted: full screen shows the picture at the largest 4:3 size the target holds; a window at
// the largest size of the mode's own shape. A target of the mode's size shows it 1:1.
// WholeMultiple: the mode's size times the largest whole number that fits both ways, centred;
// when even the mode's own size does not fit, the fitted picture, since a cut-off picture
// would hide the play. The rest of the target is the caller's to fill (black borders).
PictureTarget placePicture(uint8_t* pixels, int32_t pitch, int32_t targetWidth,
                           int32_t targetHeight, PictureSize screen, bool fullScreen,
                           PictureScale scale = PictureScale::Fitted);

// Copies the picture pixels that show the changed spans of the rows marked changed (or the
// whole picture). Returns the target rectangles written: per half of the screen, one for each
// run of rows changed there. Called inside PictureSource::read, which then counts the changes
// as taken.
const std::vector<PictureBand>& copyChangedRows(const Picture& screen, PictureTarget& target,
                                                bool everyRow);
