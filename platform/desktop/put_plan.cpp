#include "platform/desktop/put_plan.h"

#include <algorithm>

namespace {

bool empty(const PutRect& r) {
  return r.width <= 0 || r.height <= 0;
}

// The one rectangle that a and b make together, when they touch along a whole side.
bool mergeInto(PutRect& a, const PutRect& b) {
  bool sameRows = a.top == b.top && a.height == b.height;
  bool sameColumns = a.left == b.left && a.width == b.width;
  if (sameRows && (a.left + a.width == b.left || b.left + b.width == a.left)) {
    a = {std::min(a.left, b.left), a.top, a.width + b.width, a.height};
    return true;
  }
  if (sameColumns && (a.top + a.height == b.top || b.top + b.height == a.top)) {
    a = {a.left, std::min(a.top, b.top), a.width, a.height + b.height};
    return true;
  }
  return false;
}

// Merges pairs until none touches another: a merge may make a rectangle that lines up with one
// it did not before.
void mergeTouching(std::vector<PutRect>& rects) {
  bool merged = true;
  while (merged) {
    merged = false;
    for (size_t i = 0; i < rects.size() && !merged; ++i) {
      for (size_t j = i + 1; j < rects.size(); ++j) {
        if (mergeInto(rects[i], rects[j])) {
          rects.erase(rects.begin() + ptrdiff_t(j));
          merged = true;
          break;
        }
      }
    }
  }
}

PutRect box(const std::vector<PutRect>& rects) {
  int32_t left = rects[0].left;
  int32_t top = rects[0].top;
  int32_t right = left + rects[0].width;
  int32_t bottom = top + rects[0].height;
  for (const PutRect& r : rects) {
    left = std::min(left, r.left);
    top = std::min(top, r.top);
    right = std::max(right, r.left + r.width);
    bottom = std::max(bottom, r.top + r.height);
  }
  return {left, top, right - left, bottom - top};
}

}  // namespace

PutPlan planPut(std::span<const PictureBand> bands, int32_t left, int32_t top) {
  std::vector<PutRect> rects;
  for (const PictureBand& band : bands) {
    PutRect r = {left + band.left, top + band.top, band.width, band.height};
    if (!empty(r)) {
      rects.push_back(r);
    }
  }
  PutPlan plan;
  if (rects.empty()) {
    return plan;
  }
  mergeTouching(rects);
  plan.bounds = box(rects);
  if (rects.size() > 1 && rects.size() <= mostClipRectangles) {
    plan.clip = std::move(rects);
  }
  return plan;
}
