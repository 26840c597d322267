#pragma once

// The parts of a PNG file that do not depend on how its image data is deflated, for the
// builds that write the file's chunks themselves: 8-bit RGBA, every row without a filter.

#include <cstdint>
#include <vector>

// The image's rows as PNG's image data holds them before deflating: each row its filter byte
// (none), then R, G, B, A per pixel.
std::vector<uint8_t> unfilteredRows(int32_t width, int32_t height,
                                    const std::vector<uint32_t>& pixels);

// The whole file: signature, header, `deflated` (a zlib stream of the rows) as its image data,
// and the end.
std::vector<uint8_t> pngFileOf(int32_t width, int32_t height, const std::vector<uint8_t>& deflated);

// `value` as four bytes, the highest first, at the end of `out`: PNG's and zlib's order.
void appendBigEndian(std::vector<uint8_t>& out, uint32_t value);

// Whether width x height pixels can make a file from `pixels`.
bool pngImageFits(int32_t width, int32_t height, const std::vector<uint32_t>& pixels);
