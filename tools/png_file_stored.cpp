#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

#include "tools/png_file.h"

// PNG files made where no zlib is at hand (the Windows build's generators, for the programs'
// icon): 8-bit RGBA, every row without a filter, the image data in stored deflate blocks. The
// files are larger than compressed ones, and read the same.

namespace {

constexpr std::array<uint8_t, 8> signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr uint8_t bitDepth = 8;
constexpr uint8_t colourTypeRgba = 6;
constexpr uint8_t noFilter = 0;
constexpr uint32_t crcPolynomial = 0xEDB88320;
constexpr uint8_t zlibMethodAndWindow = 0x78;  // deflate, a 32 KiB window
constexpr uint8_t zlibFlags = 0x01;            // no dictionary; the header's check bits
constexpr size_t largestStoredBlock = 65535;
constexpr uint32_t adlerModulus = 65521;

uint32_t crc32(const uint8_t* data, size_t size) {
  uint32_t crc = 0xFFFFFFFF;
  for (size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc >> 1) ^ ((crc & 1) != 0 ? crcPolynomial : 0);
    }
  }
  return ~crc;
}

void putBigEndian(std::vector<uint8_t>& out, uint32_t value) {
  out.insert(out.end(),
             {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value)});
}

// length, type, data, and the CRC of type and data
void putChunk(std::vector<uint8_t>& file, std::string_view type, const std::vector<uint8_t>& data) {
  putBigEndian(file, uint32_t(data.size()));
  const size_t typeAt = file.size();
  file.insert(file.end(), type.begin(), type.end());
  file.insert(file.end(), data.begin(), data.end());
  putBigEndian(file, crc32(file.data() + typeAt, file.size() - typeAt));
}

// Each row: its filter byte, then R, G, B, A per pixel.
std::vector<uint8_t> filteredRows(int32_t width, int32_t height,
                                  const std::vector<uint32_t>& pixels) {
  std::vector<uint8_t> rows;
  rows.reserve(size_t(height) * (1 + size_t(width) * 4));
  for (int32_t y = 0; y < height; ++y) {
    rows.push_back(noFilter);
    for (int32_t x = 0; x < width; ++x) {
      uint32_t p = pixels[size_t(y) * size_t(width) + size_t(x)];
      rows.insert(rows.end(), {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p), uint8_t(p >> 24)});
    }
  }
  return rows;
}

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
  putBigEndian(stream, b << 16 | a);
  return stream;
}

}  // namespace

std::vector<uint8_t> encodePng(int32_t width, int32_t height, const std::vector<uint32_t>& pixels) {
  if (width <= 0 || height <= 0 || pixels.size() != size_t(width) * size_t(height)) {
    return {};
  }
  std::vector<uint8_t> rows = filteredRows(width, height, pixels);
  std::vector<uint8_t> packed = storedZlib(rows);

  std::vector<uint8_t> header;
  putBigEndian(header, uint32_t(width));
  putBigEndian(header, uint32_t(height));
  // bit depth, colour type, compression, filter method, interlace
  header.insert(header.end(), {bitDepth, colourTypeRgba, 0, 0, 0});
  std::vector<uint8_t> file(signature.begin(), signature.end());
  putChunk(file, "IHDR", header);
  putChunk(file, "IDAT", packed);
  putChunk(file, "IEND", {});
  return file;
}
