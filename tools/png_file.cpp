#include "tools/png_file.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace {

constexpr std::array<uint8_t, 8> pngSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr uint8_t bitDepth = 8;
constexpr uint8_t colourTypeRgba = 6;
constexpr uint8_t noFilter = 0;
constexpr size_t storedBlockLimit = 65535;
constexpr uint8_t zlibMethod = 0x78;  // deflate, 32 KiB window
constexpr uint8_t zlibFlags = 0x01;   // no dictionary, fastest; makes the header a multiple of 31
constexpr uint32_t crcPolynomial = 0xEDB88320u;
constexpr uint32_t adlerModulus = 65521;

uint32_t crc32Of(const uint8_t* bytes, size_t count) {
  uint32_t crc = ~0u;
  for (size_t i = 0; i < count; ++i) {
    crc ^= bytes[i];
    for (int32_t bit = 0; bit < 8; ++bit) {
      crc = (crc >> 1) ^ ((crc & 1u) != 0 ? crcPolynomial : 0);
    }
  }
  return ~crc;
}

uint32_t adler32Of(const std::vector<uint8_t>& bytes) {
  uint32_t a = 1;
  uint32_t b = 0;
  for (uint8_t byte : bytes) {
    a = (a + byte) % adlerModulus;
    b = (b + a) % adlerModulus;
  }
  return b << 16 | a;
}

void putBigEndian(std::vector<uint8_t>& out, uint32_t value) {
  for (int32_t shift = 24; shift >= 0; shift -= 8) {
    out.push_back(uint8_t(value >> shift));
  }
}

void putChunk(std::vector<uint8_t>& out, std::string_view type, const std::vector<uint8_t>& data) {
  putBigEndian(out, uint32_t(data.size()));
  size_t typeAt = out.size();
  out.insert(out.end(), type.begin(), type.end());
  out.insert(out.end(), data.begin(), data.end());
  putBigEndian(out, crc32Of(out.data() + typeAt, out.size() - typeAt));
}

// The zlib stream of `raw` in stored blocks.
std::vector<uint8_t> storedZlib(const std::vector<uint8_t>& raw) {
  std::vector<uint8_t> out = {zlibMethod, zlibFlags};
  size_t at = 0;
  do {
    size_t length = std::min(storedBlockLimit, raw.size() - at);
    bool last = at + length == raw.size();
    out.push_back(last ? 1 : 0);  // BFINAL, BTYPE 00 (stored)
    out.push_back(uint8_t(length));
    out.push_back(uint8_t(length >> 8));
    out.push_back(uint8_t(~length));
    out.push_back(uint8_t(~length >> 8));
    out.insert(out.end(), raw.begin() + long(at), raw.begin() + long(at + length));
    at += length;
  } while (at < raw.size());
  putBigEndian(out, adler32Of(raw));
  return out;
}

}  // namespace

std::vector<uint8_t> encodePng(int32_t width, int32_t height, const std::vector<uint32_t>& pixels) {
  std::vector<uint8_t> header;
  putBigEndian(header, uint32_t(width));
  putBigEndian(header, uint32_t(height));
  header.insert(header.end(),
                {bitDepth, colourTypeRgba, 0, 0, 0});  // deflate, no filter, no interlace

  std::vector<uint8_t> raw;
  raw.reserve(size_t(height) * (size_t(width) * 4 + 1));
  for (int32_t y = 0; y < height; ++y) {
    raw.push_back(noFilter);
    for (int32_t x = 0; x < width; ++x) {
      uint32_t p = pixels[size_t(y) * size_t(width) + size_t(x)];
      raw.insert(raw.end(), {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p), uint8_t(p >> 24)});
    }
  }

  std::vector<uint8_t> file(pngSignature.begin(), pngSignature.end());
  putChunk(file, "IHDR", header);
  putChunk(file, "IDAT", storedZlib(raw));
  putChunk(file, "IEND", {});
  return file;
}
