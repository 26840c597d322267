#include <gtest/gtest.h>

#include <algorithm>

#include "display/image.h"
#include "tests/display/drawing_screen.h"

namespace {

struct ImageDeleter {
  void operator()(Image* image) const { destroyImage(image); }
};
using ImageHandle = std::unique_ptr<Image, ImageDeleter>;

struct PitchCase {
  int32_t width;
  int32_t height;
  int32_t pitch;
};

TEST_F(DrawingScreenTest, NewImageIsMagentaWithPitchRoundedToSixteenBytes) {
  const PitchCase cases[] = {{400, 96, 1600}, {1, 1, 16}, {4, 2, 16}, {5, 3, 32}, {13, 5, 64}};
  for (const PitchCase& c : cases) {
    ImageHandle image(createImage(c.width, c.height));
    ASSERT_NE(image, nullptr) << c.width;
    EXPECT_EQ(image->width, c.width);
    EXPECT_EQ(image->height, c.height);
    EXPECT_EQ(image->bytesPerPixel, 4);
    EXPECT_EQ(image->pitch, c.pitch) << "width " << c.width;
    EXPECT_EQ(image->pixels.size(), size_t(c.pitch / 4 * c.height));
    EXPECT_TRUE(std::all_of(image->pixels.begin(), image->pixels.end(),
                            [](uint32_t p) { return p == 0xFFFF00FF; }));
  }
}

TEST_F(DrawingScreenTest, NoImageForAnEmptySizeOrWithoutAScreen) {
  EXPECT_EQ(createImage(0, 5), nullptr);
  EXPECT_EQ(createImage(5, 0), nullptr);
  EXPECT_EQ(createImage(-1, 5), nullptr);
  EXPECT_EQ(createImage(5, -1), nullptr);
  closeScreen();
  EXPECT_EQ(createImage(400, 96), nullptr);
}

// Builds small images whose pixels are known.
class PutImageTest : public DrawingScreenTest {
 protected:
  // One row holding exactly these pixels.
  ImageHandle rowImage(std::vector<uint32_t> pixels) {
    ImageHandle image(createImage(static_cast<int32_t>(pixels.size()), 1));
    std::copy(pixels.begin(), pixels.end(), image->pixels.begin());
    return image;
  }

  // A width x height image whose pixel (x, y) is 0x10000 * x + y + 1: never the mask.
  ImageHandle numberedImage(int32_t width, int32_t height) {
    ImageHandle image(createImage(width, height));
    for (int32_t y = 0; y < height; ++y) {
      for (int32_t x = 0; x < width; ++x) {
        imageRow(*image, y)[x] = numbered(x, y);
      }
    }
    return image;
  }

  static uint32_t numbered(int32_t x, int32_t y) { return 0x10000u * x + y + 1; }
};

TEST_F(PutImageTest, SkipsMagentaWhateverItsTopByteAndClearsTheTopByteOfOthers) {
  ImageHandle image = rowImage({0x00FF00FF, 0xFFFF00FF, 0x7FFF00FF, 0x00FF00FE, 0xFF123456});
  EXPECT_EQ(putImage(10, 20, image.get()), DisplayError::None);
  EXPECT_EQ(pixel(10, 20), paper);
  EXPECT_EQ(pixel(11, 20), paper);
  EXPECT_EQ(pixel(12, 20), paper);
  EXPECT_EQ(pixel(13, 20), 0x00FF00FEu);
  EXPECT_EQ(pixel(14, 20), 0x00123456u);
  EXPECT_EQ(paintedPixels(), (PixelSet{{13, 20}, {14, 20}}));
  EXPECT_EQ(dirtyRows(), std::set<int32_t>{20});
}

TEST_F(PutImageTest, TransparentImageChangesNothingAndMarksNoRow) {
  ImageHandle image(createImage(400, 96));
  EXPECT_EQ(putImage(120, 20, image.get()), DisplayError::None);
  EXPECT_TRUE(paintedPixels().empty());
  EXPECT_TRUE(dirtyRows().empty());
}

struct PlacementCase {
  const char* name;
  float x, y;
  int32_t left, top;  // where the image's top-left pixel lands after rounding
};

// Failure messages name the case instead of dumping its bytes.
void PrintTo(const PlacementCase& c, std::ostream* out) {
  *out << c.name;
}

class PutImagePlacementTest : public PutImageTest,
                              public ::testing::WithParamInterface<PlacementCase> {};

TEST_P(PutImagePlacementTest, CopiesTheVisiblePartOfTheImage) {
  const PlacementCase& c = GetParam();
  constexpr int32_t width = 10;
  constexpr int32_t height = 6;
  ImageHandle image = numberedImage(width, height);
  EXPECT_EQ(putImage(c.x, c.y, image.get()), DisplayError::None);
  PixelSet expected;
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      int32_t sx = c.left + x;
      int32_t sy = c.top + y;
      if (sx >= 0 && sx < 640 && sy >= 0 && sy < 480) {
        expected.insert({sx, sy});
        EXPECT_EQ(pixel(sx, sy), numbered(x, y)) << sx << "," << sy;
      }
    }
  }
  EXPECT_EQ(paintedPixels(), expected);
  EXPECT_EQ(dirtyRows(), rowsOf(expected));
}

INSTANTIATE_TEST_SUITE_P(Cases, PutImagePlacementTest,
                         ::testing::Values(PlacementCase{"Inside", 120, 20, 120, 20},
                                           PlacementCase{"Rounded", 120.5f, 19.5f, 121, 20},
                                           PlacementCase{"OffTopLeft", -3, -2, -3, -2},
                                           PlacementCase{"OffBottomRight", 635, 476, 635, 476},
                                           PlacementCase{"WhollyRight", 640, 20, 640, 20},
                                           PlacementCase{"WhollyAbove", 20, -6, 20, -6},
                                           PlacementCase{"FarAway", -1e30f, 1e30f, -100000,
                                                         100000}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PutImageTest, ImageMadeOnOneScreenIsDrawnOnTheNext) {
  ImageHandle image = numberedImage(3, 2);
  openScreen(mode1280x1024);
  EXPECT_EQ(putImage(440, 20, image.get()), DisplayError::None);
  EXPECT_EQ(pixel(442, 21), numbered(2, 1));
  EXPECT_EQ(paintedPixels().size(), 6u);
}

TEST_F(PutImageTest, ImageOfAnotherDepthIsRefused) {
  ImageHandle image = numberedImage(3, 2);
  Image other = *image;
  other.bytesPerPixel = 2;
  EXPECT_EQ(putImage(10, 10, &other), DisplayError::IllegalFunctionCall);
  EXPECT_EQ(putImage(10, 10, nullptr), DisplayError::IllegalFunctionCall);
  // A pixel store too small for the rows it claims is never read.
  Image shortStore = *image;
  shortStore.pixels.resize(shortStore.pixels.size() - 1);
  EXPECT_EQ(putImage(10, 10, &shortStore), DisplayError::IllegalFunctionCall);
  EXPECT_TRUE(paintedPixels().empty());
}

TEST_F(PutImageTest, WithoutAScreenNothingIsPut) {
  ImageHandle image = numberedImage(3, 2);
  closeScreen();
  EXPECT_EQ(putImage(10, 10, image.get()), DisplayError::IllegalFunctionCall);
}

}  // namespace
