#include <emscripten.h>

#include "tools/png_chunks.h"
#include "tools/png_file.h"

// The browser build's PNG files, made under node at build time, where libpng is not at hand:
// the file's chunks are written here, and their image data deflated by node's zlib. 8-bit
// RGBA, every row without a filter.

// clang-format off
// Deflates `size` bytes at `data` into a zlib stream at `out` of `capacity` bytes; its length,
// or -1 when it does not fit.
EM_JS(int, nodeDeflate, (const uint8_t* data, int size, uint8_t* out, int capacity), {
  var packed = require('zlib').deflateSync(HEAPU8.subarray(data, data + size), {level: 9});
  if (packed.length > capacity) return -1;
  HEAPU8.set(packed, out);
  return packed.length;
});
// clang-format on

std::vector<uint8_t> encodePng(int32_t width, int32_t height, const std::vector<uint32_t>& pixels) {
  if (!pngImageFits(width, height, pixels)) {
    return {};
  }
  std::vector<uint8_t> rows = unfilteredRows(width, height, pixels);
  // Deflate never grows data by more than a few bytes per 16 KiB block.
  std::vector<uint8_t> packed(rows.size() + rows.size() / 1000 + 64);
  int length = nodeDeflate(rows.data(), int(rows.size()), packed.data(), int(packed.size()));
  if (length < 0) {
    return {};
  }
  packed.resize(size_t(length));
  return pngFileOf(width, height, packed);
}
