// The copy of changed rows onto the window's surface: where the picture lands, that every
// target pixel shows the frame buffer pixel it stands for, and that only the changed parts
// travel.

#include "display/picture_copy.h"

#include <gtest/gtest.h>

#include <vector>

#include "display/draw.h"
#include "memory_screen.h"

namespace {

constexpr uint32_t untouched = 0xDEADBEEF;

struct Surface {
  int32_t width;
  int32_t height;
  std::vector<uint32_t> pixels;

  Surface(int32_t w, int32_t h) : width(w), height(h), pixels(size_t(w) * h, untouched) {}
  uint8_t* bytes() { return reinterpret_cast<uint8_t*>(pixels.data()); }
  int32_t pitch() const { return width * 4; }
  uint32_t at(int32_t x, int32_t y) const { return pixels[size_t(y) * width + x]; }
};

using PictureCopyTest = MemoryScreenTest;

struct PlaceCase {
  int32_t surfaceWidth, surfaceHeight;
  bool fullScreen;
  int32_t left, top, width, height;
};

TEST_F(PictureCopyTest, PlacesThePicture) {
  const PlaceCase cases[] = {
      {640, 480, true, 0, 0, 640, 480},        // the desktop has the mode's size: 1:1
      {1280, 1024, true, 0, 32, 1280, 960},    // 4:3 on a 5:4 desktop, bars above and below
      {1920, 1080, true, 240, 0, 1440, 1080},  // bars left and right
      {640, 480, false, 0, 0, 640, 480},
      {1000, 480, false, 180, 0, 640, 480},  // a widened window keeps the shape
  };
  for (const PlaceCase& c : cases) {
    Surface surface(c.surfaceWidth, c.surfaceHeight);
    PictureTarget t = placePicture(surface.bytes(), surface.pitch(), c.surfaceWidth,
                                   c.surfaceHeight, screen(), c.fullScreen);
    EXPECT_EQ((std::vector<int32_t>{t.left, t.top, t.width, t.height}),
              (std::vector<int32_t>{c.left, c.top, c.width, c.height}))
        << c.surfaceWidth << " x " << c.surfaceHeight;
  }
}

// Every target pixel inside the picture shows the frame buffer pixel nearest-neighbour
// scaling maps it to; nothing outside the picture is written.
void expectFaithfulCopy(const ScreenContext& s, const Surface& surface, const PictureTarget& t) {
  for (int32_t y = 0; y < surface.height; ++y) {
    for (int32_t x = 0; x < surface.width; ++x) {
      bool inside = x >= t.left && x < t.left + t.width && y >= t.top && y < t.top + t.height;
      uint32_t expected = untouched;
      if (inside) {
        int32_t sx = int32_t(int64_t(x - t.left) * s.width / t.width);
        int32_t sy = int32_t(int64_t(y - t.top) * s.height / t.height);
        expected = s.pages[0][size_t(sy) * s.width + sx];
      }
      ASSERT_EQ(surface.at(x, y), expected) << "at " << x << ", " << y;
    }
  }
}

TEST_F(PictureCopyTest, EveryRowCopiedFaithfullyAtEachScale) {
  setColours(0xFFFF00, 0x143214);
  clearScreen();
  drawLine(0, 0, 639, 479, 0xFFFFFF, LineShape::Line, solidStyle);
  drawCircle(320, 240, 8, 0xFFFF00, 0);
  drawLine(10, 200, 20, 280, 0xFF0000, LineShape::FilledBox, solidStyle);
  for (auto [w, h] : {std::pair{640, 480}, {1280, 960}, {1600, 1200}, {800, 600}, {320, 240}}) {
    Surface surface(w, h);
    PictureTarget t = placePicture(surface.bytes(), surface.pitch(), w, h, screen(), true);
    std::vector<PictureBand> bands = copyChangedRows(screen(), t, true);
    ASSERT_EQ(bands.size(), 1u);
    EXPECT_EQ(bands[0].width, t.width);
    EXPECT_EQ(bands[0].height, t.height);
    expectFaithfulCopy(screen(), surface, t);
  }
}

TEST_F(PictureCopyTest, OnlyTheChangedSpansTravel) {
  Surface surface(1280, 960);
  PictureTarget t = placePicture(surface.bytes(), surface.pitch(), 1280, 960, screen(), true);
  copyChangedRows(screen(), t, false);  // the cleared screen
  std::fill(surface.pixels.begin(), surface.pixels.end(), untouched);

  // Two bats on the same rows and the ball below them.
  drawLine(10, 200, 20, 280, 0xFF0000, LineShape::FilledBox, solidStyle);
  drawLine(620, 200, 630, 280, 0xFF0000, LineShape::FilledBox, solidStyle);
  drawCircle(300, 400, 8, 0xFFFF00, 0);
  std::vector<PictureBand> bands = copyChangedRows(screen(), t, false);

  ASSERT_EQ(bands.size(), 2u);
  // The bats' rows: as wide as both bats together, at twice the size.
  EXPECT_EQ(bands[0].left, 20);
  EXPECT_EQ(bands[0].top, 400);
  EXPECT_EQ(bands[0].width, 1262 - 20);
  EXPECT_EQ(bands[0].height, 162);
  // The ball's rows.
  EXPECT_EQ(bands[1].left, 584);
  EXPECT_EQ(bands[1].top, 784);
  EXPECT_EQ(bands[1].width, 34);
  EXPECT_EQ(bands[1].height, 34);
  // Beside the changed columns and rows nothing was copied; the bats themselves were.
  EXPECT_EQ(surface.at(19, 500), untouched);
  EXPECT_EQ(surface.at(1262, 500), untouched);
  EXPECT_EQ(surface.at(640, 399), untouched);
  EXPECT_EQ(surface.at(640, 600), untouched);
  EXPECT_EQ(surface.at(20, 400), 0xFF0000u);
  EXPECT_EQ(surface.at(1261, 561), 0xFF0000u);
  for (uint8_t dirty : screen().dirtyRows) {
    ASSERT_EQ(dirty, 0);
  }
  EXPECT_TRUE(copyChangedRows(screen(), t, false).empty());
}

}  // namespace
