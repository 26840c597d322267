#pragma once

// Off-screen 32-bit images, the BMP reader and the transparent copy to the screen.

#include <cstdint>
#include <vector>

#include "display/display_error.h"

// A pixel whose low 24 bits are magenta is transparent for putImage.
constexpr uint32_t maskColour = 0xFF00FF;
constexpr uint32_t newImageFill = 0xFFFF00FF;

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
