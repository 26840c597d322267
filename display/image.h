#pragma once

// Off-screen 32-bit images, the BMP reader and the transparent copy to the screen.

#include <cstdint>
#include <cstdio>
#include <vector>

#include "display/display_error.h"

// A pixel whose low 24 bits are magenta is transparent for putImage.
constexpr uint32_t maskColour = 0xFF00FF;
constexpr uint32_t newImageFill = 0xFFFF00FF;
// Images hold 32-bit pixels, like the screen's frame buffer.
constexpr int32_t imageBytesPerPixel = 4;

struct Image {
  int32_t width = 0;
  int32_t height = 0;
  int32_t bytesPerPixel = 0;
  int32_t pitch = 0;             // bytes per row, a multiple of 16
  std::vector<uint32_t> pixels;  // height rows of pitch / 4 words
};

// A new image filled with newImageFill, or nullptr without a screen or for a size <= 0.
Image* createImage(int32_t width, int32_t height);
DisplayError loadBmp(const char* fileName, Image* image);
DisplayError putImage(float x, float y, const Image* image);
void destroyImage(Image* image);

// Reads a BMP from an open stream into `image`, as loadBmp does after opening the file.
// Separate so that the reader can be driven from memory.
DisplayError readBmp(std::FILE* file, Image& image);

// Whether the image holds 32-bit pixels and a pixel store with room for all its rows, so
// that the readers and writers may index it freely.
inline bool imageIsConsistent(const Image& image) {
  return image.width > 0 && image.height > 0 && image.bytesPerPixel == imageBytesPerPixel &&
         image.pitch % imageBytesPerPixel == 0 &&
         int64_t(image.pitch) >= int64_t(image.width) * imageBytesPerPixel &&
         image.pixels.size() / size_t(image.pitch / imageBytesPerPixel) >= size_t(image.height);
}

inline uint32_t* imageRow(Image& image, int32_t y) {
  return image.pixels.data() + size_t(y) * size_t(image.pitch / imageBytesPerPixel);
}
inline const uint32_t* imageRow(const Image& image, int32_t y) {
  return image.pixels.data() + size_t(y) * size_t(image.pitch / imageBytesPerPixel);
}
