#include <algorithm>
#include <cstddef>

#include "tools/png_chunks.h"
#include "tools/png_file.h"

// PNG files made where no zlib is at hand (the Windows build's generators, for the programs'
// icon): 8-bit RGBA, every row without a filter, the image data in stored deflate blocks. The
// files are larger than compressed ones, and read the same.

namespace {

constexpr uint8_t zlibMethodAndWindow = 0x78;  // deflate, a 32 KiB window
constexpr uint8_t zlibFlags = 0x01;            // no dictionary; the header's check bits
constexpr size_t largestStoredBlock = 65535;
constexpr uint32_t adlerModulus = 65521;

// A zlib stream of stored (uncompressed) deflate blocks, with its Adler-32 sum.
std::vector<uint8_t> storedZlib(const std::vector<uint8_t>& data) {
  std::vector<uint8_t> stream = {zlibMethodAndWindow, zlibFlags};
  size_t at = 0;
  do {
    const size_t length = std::min(data.size() - at, largestStoredBlock);
    const bool last = at + length == data.size();
    stream.push_back(last ? 1 : 0);  // BFINAL, BTYPE 00: stored
    stream.insert(stream.end(),
                  {uint8_t(length), uint8_t(length >> 8), uint8_t(~length), uint8_t(~length >> 8)});
    stream.insert(stream.end(), data.begin() + ptrdiff_t(at),
                  data.begin() + ptrdiff_t(at + length));
    at += length;
  } while (at < data.size());
  uint32_t a = 1;
  uint32_t b = 0;
  for (uint8_t byte : data) {
    a = (a + byte) % adlerModulus;
    b = (b + a) % adlerModulus;
  }
  appendBigEndian(stream, b << 16 | a);
  return stream;
}

}  // namespace

std::vector<uint8_t> encodePng(int32_t width, int32_t height, const std::vector<uint32_t>& pixels) {
  if (!pngImageFits(width, height, pixels)) {
    return {};
  }
  return pngFileOf(width, height, storedZlib(unfilteredRows(width, height, pixels)));
}
