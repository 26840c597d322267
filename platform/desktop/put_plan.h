#pragma once

// The changed rectangles of one copy, as one put of the image on the window: the box around
// them, clipped to the rectangles themselves, so that one request carries a frame's changes
// (the two bats, the ball, the score) and the server copies only the changed pixels.
// Rectangles that touch and line up are merged first (the bands of the left and the right
// half over the same rows, bands one above the other over the same columns), which keeps the
// clip list short.

#include <cstdint>
#include <span>
#include <vector>

#include "platform/picture_copy.h"

struct PutRect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t width = 0;
  int32_t height = 0;
  bool operator==(const PutRect&) const = default;
};

struct PutPlan {
  PutRect bounds;             // nothing to put when empty
  std::vector<PutRect> clip;  // empty: the whole of bounds
};

// More rectangles than this go as their box, unclipped: a request of its own size limit.
constexpr size_t mostClipRectangles = 64;

// The put for `bands` (image coordinates) of an image shown at (left, top) on the window, in
// window coordinates.
PutPlan planPut(std::span<const PictureBand> bands, int32_t left, int32_t top);
