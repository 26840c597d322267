// Feeds arbitrary bytes to the BMP reader as a file, into a logo-sized image and into a small
// one (so that both the copied and the dropped parts of rows are exercised), and checks that
// the reader answers with one of its codes and writes nothing outside each image's pixels.
// The two images are made once and reused: the reader only writes pixels, so the pad words
// and sizes checked after each input stay meaningful, and the fuzzer's time goes to the reader.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>

#include "display/image.h"

namespace {

constexpr uint32_t padSentinel = 0x5EED5EED;
constexpr int32_t pitchAlignment = 16;

struct ImageSize {
  int32_t width;
  int32_t height;
};
constexpr ImageSize imageSizes[] = {{400, 96}, {3, 2}};

// An image as createImage makes it, with the pad words at the end of each row marked.
Image makeImage(ImageSize size) {
  int32_t pitch =
      (size.width * imageBytesPerPixel + pitchAlignment - 1) / pitchAlignment * pitchAlignment;
  Image image{size.width, size.height, imageBytesPerPixel, pitch, {}};
  image.pixels.assign(size_t(pitch / imageBytesPerPixel) * size.height, padSentinel);
  for (int32_t y = 0; y < size.height; ++y) {
    std::fill_n(imageRow(image, y), size.width, newImageFill);
  }
  return image;
}

void checkPads(const Image& image) {
  int32_t words = image.pitch / imageBytesPerPixel;
  for (int32_t y = 0; y < image.height; ++y) {
    for (int32_t x = image.width; x < words; ++x) {
      if (imageRow(image, y)[x] != padSentinel) {
        std::abort();
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // fmemopen refuses an empty buffer; the tests cover the empty file.
  if (size == 0) {
    return 0;
  }
  static Image images[] = {makeImage(imageSizes[0]), makeImage(imageSizes[1])};
  static_assert(std::size(images) == std::size(imageSizes));
  for (size_t i = 0; i < std::size(images); ++i) {
    Image& image = images[i];
    ImageSize imageSize = imageSizes[i];
    std::FILE* file = fmemopen(const_cast<uint8_t*>(data), size, "rb");
    if (file == nullptr) {
      return 0;
    }
    DisplayError result = readBmp(file, image);
    std::fclose(file);
    if (result != DisplayError::None && result != DisplayError::IllegalFunctionCall &&
        result != DisplayError::FileIoError) {
      std::abort();
    }
    if (image.width != imageSize.width || image.height != imageSize.height) {
      std::abort();
    }
    checkPads(image);
  }
  return 0;
}
