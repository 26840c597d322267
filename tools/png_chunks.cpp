#include "tools/png_chunks.h"

#include <array>
#include <string_view>

namespace {

constexpr std::array<uint8_t, 8> signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr uint8_t bitDepth = 8;
constexpr uint8_t colourTypeRgba = 6;
constexpr uint8_t noFilter = 0;
constexpr uint32_t crcPolynomial = 0xEDB88320;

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

// length, type, data, and the CRC of type and data
void putChunk(std::vector<uint8_t>& file, std::string_view type, const std::vector<uint8_t>& data) {
  appendBigEndian(file, uint32_t(data.size()));
  const size_t typeAt = file.size();
  file.insert(file.end(), type.begin(), type.end());
  file.insert(file.end(), data.begin(), data.end());
  appendBigEndian(file, crc32(file.data() + typeAt, file.size() - typeAt));
}

}  // namespace

void appendBigEndian(std::vector<uint8_t>& out, uint32_t value) {
  out.insert(out.end(),
             {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value)});
}

bool pngImageFits(int32_t width, int32_t height, const std::vector<uint32_t>& pixels) {
  return width > 0 && height > 0 && pixels.size() == size_t(width) * size_t(height);
}

std::vector<uint8_t> unfilteredRows(int32_t width, int32_t height,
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

std::vector<uint8_t> pngFileOf(int32_t width, int32_t height,
                               const std::vector<uint8_t>& deflated) {
  std::vector<uint8_t> header;
  appendBigEndian(header, uint32_t(width));
  appendBigEndian(header, uint32_t(height));
  // bit depth, colour type, compression, filter method, interlace
  header.insert(header.end(), {bitDepth, colourTypeRgba, 0, 0, 0});
  std::vector<uint8_t> file(signature.begin(), signature.end());
  putChunk(file, "IHDR", header);
  putChunk(file, "IDAT", deflated);
  putChunk(file, "IEND", {});
  return file;
}
