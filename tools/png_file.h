#pragma once

// A minimal PNG writer for the generated icons: 8-bit RGBA, no filtering, the pixel rows
// kept in stored (uncompressed) deflate blocks. That is valid PNG that every reader takes;
// the files are small enough that compression would not matter.

#include <cstdint>
#include <vector>

// `pixels` holds width x height values 0xAARRGGBB, rows from the top.
std::vector<uint8_t> encodePng(int32_t width, int32_t height, const std::vector<uint32_t>& pixels);
