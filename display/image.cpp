#include "display/image.h"

#include <algorithm>
#include <mutex>
#include <new>

#include "display/draw.h"
#include "display/screen.h"

namespace {

constexpr int64_t pitchAlignment = 16;
constexpr uint32_t colourBits = 0xFFFFFF;

bool isMaskPixel(uint32_t pixel) {
  return (pixel & colourBits) == maskColour;
}

// Copies one clipped image row onto the screen, skipping transparent pixels. True when at
// least one pixel was written.
bool copyRowTransparent(const uint32_t* source, uint32_t* target, int32_t count) {
  bool wrote = false;
  for (int32_t i = 0; i < count; ++i) {
    uint32_t pixel = source[i];
    if (!isMaskPixel(pixel)) {
      target[i] = pixel & colourBits;
      wrote = true;
    }
  }
  return wrote;
}

}  // namespace

Image* createImage(int32_t width, int32_t height) {
  ScreenContext* s = currentScreen();
  if (s == nullptr || width <= 0 || height <= 0 || s->bytesPerPixel != imageBytesPerPixel) {
    return nullptr;
  }
  int64_t rowBytes = int64_t(width) * imageBytesPerPixel;
  int64_t pitch = (rowBytes + pitchAlignment - 1) / pitchAlignment * pitchAlignment;
  if (pitch > INT32_MAX) {
    return nullptr;
  }
  size_t wordCount = size_t(pitch / imageBytesPerPixel) * size_t(height);
  // A size that cannot be had is answered with no image rather than a crash.
  try {
    return new Image{width, height, imageBytesPerPixel, static_cast<int32_t>(pitch),
                     std::vector<uint32_t>(wordCount, newImageFill)};
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

DisplayError putImage(float x, float y, const Image* image) {
  ScreenContext* s = currentScreen();
  if (s == nullptr || image == nullptr || !imageIsConsistent(*image) ||
      image->bytesPerPixel != s->bytesPerPixel) {
    return DisplayError::IllegalFunctionCall;
  }
  int64_t left = roundCoordinate(x);
  int64_t top = roundCoordinate(y);
  std::lock_guard lock(screenLock);
  const ClipRect& clip = s->clip;
  int64_t firstX = std::max<int64_t>(left, clip.left);
  int64_t lastX = std::min<int64_t>(left + image->width - 1, clip.right);
  int64_t firstY = std::max<int64_t>(top, clip.top);
  int64_t lastY = std::min<int64_t>(top + image->height - 1, clip.bottom);
  if (firstX > lastX || firstY > lastY) {
    return DisplayError::None;
  }
  int32_t count = static_cast<int32_t>(lastX - firstX + 1);
  for (int64_t screenY = firstY; screenY <= lastY; ++screenY) {
    const uint32_t* source =
        imageRow(*image, static_cast<int32_t>(screenY - top)) + (firstX - left);
    uint32_t* target = pixelRow(*s, static_cast<int32_t>(screenY)) + firstX;
    if (copyRowTransparent(source, target, count)) {
      markDirtySpan(*s, static_cast<int32_t>(screenY), static_cast<int32_t>(firstX),
                    static_cast<int32_t>(lastX));
    }
  }
  return DisplayError::None;
}

void destroyImage(Image* image) {
  delete image;
}
