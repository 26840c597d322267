#pragma once

// The code page 437 VGA character sets, 256 glyphs each, one byte per glyph row with the
// leftmost pixel in the high bit.

#include <cstdint>

extern const uint8_t font8x8[256 * 8];
extern const uint8_t font8x14[256 * 14];
extern const uint8_t font8x16[256 * 16];

// The character set for a cell height of 8, 14 or 16; nullptr for any other.
const uint8_t* fontForCellHeight(int32_t cellHeight);
