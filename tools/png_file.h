#pragma once

// PNG files of the generated icons, encoded by libpng: 8-bit RGBA, with libpng's choice of
// row filters and deflate compression.

#include <cstdint>
#include <vector>

// `pixels` holds width x height values 0xAARRGGBB, rows from the top. An empty result means
// libpng could not encode them.
std::vector<uint8_t> encodePng(int32_t width, int32_t height, const std::vector<uint32_t>& pixels);
