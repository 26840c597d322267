#include "tools/png_file.h"

#include <png.h>

namespace {

constexpr size_t bytesPerPixel = 4;

// The pixels as libpng's PNG_FORMAT_RGBA wants them: R, G, B, A bytes, rows from the top.
std::vector<uint8_t> rgbaBytes(const std::vector<uint32_t>& pixels) {
  std::vector<uint8_t> bytes;
  bytes.reserve(pixels.size() * bytesPerPixel);
  for (uint32_t p : pixels) {
    bytes.insert(bytes.end(), {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p), uint8_t(p >> 24)});
  }
  return bytes;
}

}  // namespace

std::vector<uint8_t> encodePng(int32_t width, int32_t height, const std::vector<uint32_t>& pixels) {
  if (width <= 0 || height <= 0 || pixels.size() != size_t(width) * size_t(height)) {
    return {};
  }
  std::vector<uint8_t> rgba = rgbaBytes(pixels);
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = png_uint_32(width);
  image.height = png_uint_32(height);
  image.format = PNG_FORMAT_RGBA;
  auto stride = png_int_32(size_t(width) * bytesPerPixel);
  // The first call measures the file, the second writes it.
  png_alloc_size_t size = 0;
  if (png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), stride, nullptr) == 0) {
    png_image_free(&image);
    return {};
  }
  std::vector<uint8_t> file(size);
  if (png_image_write_to_memory(&image, file.data(), &size, 0, rgba.data(), stride, nullptr) == 0) {
    png_image_free(&image);
    return {};
  }
  file.resize(size);
  return file;
}
