// The copy of changed rows onto the window's surface: where the picture lands (fitted or at a
// whole multiple), that every target pixel shows the area-weighted mix of the frame buffer
// pixels it covers, worked out here independently in doubles, and that only the changed parts
// travel, split by screen half, with the seams of fractional scales carried along.

#include "platform/picture_copy.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "display/draw.h"
#include "tests/display/memory_screen.h"

namespace {

constexpr uint32_t untouched = 0xDEADBEEF;
constexpr uint32_t green = 0x143214;
constexpr uint32_t red = 0xFF0000;
constexpr uint32_t white = 0xFFFFFF;
// How far a channel may stand from the exact mix: what picture_copy.h promises.
constexpr double mixTolerance = 0.75;

struct Surface {
  int32_t width;
  int32_t height;
  std::vector<uint32_t> pixels;

  Surface(int32_t w, int32_t h) : width(w), height(h), pixels(size_t(w) * h, untouched) {}
  uint8_t* bytes() { return reinterpret_cast<uint8_t*>(pixels.data()); }
  int32_t pitch() const { return width * 4; }
  uint32_t at(int32_t x, int32_t y) const { return pixels[size_t(y) * width + x]; }
};

bool insidePicture(const PictureTarget& t, int32_t x, int32_t y) {
  return x >= t.left && x < t.left + t.width && y >= t.top && y < t.top + t.height;
}

int32_t channel(uint32_t pixel, int32_t index) {
  return int32_t(pixel >> (8 * index) & 0xFF);
}

// Every frame buffer pixel a colour of its own, so that every mix shows.
void fillWithNoise(ScreenContext& s, uint32_t seed) {
  std::mt19937 random(seed);
  for (uint32_t& pixel : s.pages[0]) {
    pixel = random();
  }
  markDirtyRows(s, 0, s.height - 1);
}

// Below the noise, what play shows: shapes of one colour on the background, where the rows
// a picture row covers are often alike.
void drawPlayShapes(ScreenContext& s) {
  float middle = float(s.height / 2);
  drawLine(0, middle, float(s.width - 1), float(s.height - 1), green, LineShape::FilledBox,
           solidStyle);
  drawLine(10, middle + 20, 20, middle + 100, red, LineShape::FilledBox, solidStyle);
  drawLine(float(s.width - 20), middle + 5, float(s.width - 10), middle + 85, red,
           LineShape::FilledBox, solidStyle);
  drawCircle(float(s.width / 2 - 40), middle + 60, 8, 0xFFFF00, 0);
  drawLine(float(s.width / 2), middle, float(s.width / 2), float(s.height - 1), white,
           LineShape::Line, solidStyle);
  drawLine(30, middle + 150, float(s.width - 30), middle + 151, white, LineShape::FilledBox,
           solidStyle);
}

class PictureCopyTest : public MemoryScreenTest {
 protected:
  void useMode(int32_t mode) {
    ASSERT_EQ(setScreenMode(mode, 32, 0, fullScreenFlag, 0), DisplayError::None);
  }

  PictureTarget place(Surface& surface, bool fullScreen = true,
                      PictureScale scale = PictureScale::Fitted) {
    return placePicture(surface.bytes(), surface.pitch(), surface.width, surface.height,
                        {screen().width, screen().height}, fullScreen, scale);
  }
};

struct PlaceCase {
  int32_t mode;
  int32_t surfaceWidth, surfaceHeight;
  bool fullScreen;
  PictureScale scale;
  int32_t left, top, width, height;
};

TEST_F(PictureCopyTest, PlacesThePicture) {
  constexpr auto fitted = PictureScale::Fitted;
  constexpr auto whole = PictureScale::WholeMultiple;
  const PlaceCase cases[] = {
      {18, 640, 480, true, fitted, 0, 0, 640, 480},  // the desktop has the mode's size: 1:1
      {18, 1280, 1024, true, fitted, 0, 32, 1280,
       960},  // 4:3 on a 5:4 desktop, bars above and below
      {18, 1920, 1080, true, fitted, 240, 0, 1440, 1080},  // bars left and right
      {18, 640, 480, false, fitted, 0, 0, 640, 480},
      {18, 1000, 480, false, fitted, 180, 0, 640, 480},  // a widened window keeps the shape
      {21, 1366, 768, true, fitted, 171, 0, 1024, 768},  // shrunk, 0.8 x 0.75
      // Whole multiples, centred: the mode's own shape times the largest number that fits.
      {18, 1920, 1080, true, whole, 320, 60, 1280, 960},
      {18, 2560, 1440, true, whole, 320, 0, 1920, 1440},
      {18, 1366, 768, true, whole, 363, 144, 640, 480},
      {18, 640, 480, true, whole, 0, 0, 640, 480},
      {18, 1000, 960, false, whole, 180, 240, 640, 480},
      {21, 1920, 1080, true, whole, 320, 28, 1280, 1024},  // 5:4 stays 5:4
      // Not even 1x fits: the fitted picture rather than a cut-off one.
      {21, 1366, 768, true, whole, 171, 0, 1024, 768},
      {21, 1000, 700, false, whole, 62, 0, 875, 700},
  };
  for (const PlaceCase& c : cases) {
    useMode(c.mode);
    Surface surface(c.surfaceWidth, c.surfaceHeight);
    PictureTarget t = place(surface, c.fullScreen, c.scale);
    EXPECT_EQ((std::vector<int32_t>{t.left, t.top, t.width, t.height}),
              (std::vector<int32_t>{c.left, c.top, c.width, c.height}))
        << "mode " << c.mode << " on " << c.surfaceWidth << " x " << c.surfaceHeight
        << (c.scale == whole ? " whole multiple" : "");
  }
}

// The frame buffer pixel nearest-pixel scaling shows at picture pixel (x, y).
uint32_t nearestPixel(const ScreenContext& s, const PictureTarget& t, int32_t x, int32_t y) {
  int32_t sx = int32_t(int64_t(x) * s.width / t.width);
  int32_t sy = int32_t(int64_t(y) * s.height / t.height);
  return s.pages[0][size_t(sy) * s.width + sx];
}

// Channel `index` of picture pixel (x, y) as the exact area-weighted mix of the frame buffer
// pixels under it.
double exactMix(const ScreenContext& s, const PictureTarget& t, int32_t x, int32_t y,
                int32_t index) {
  double x0 = double(x) * s.width / t.width, x1 = double(x + 1) * s.width / t.width;
  double y0 = double(y) * s.height / t.height, y1 = double(y + 1) * s.height / t.height;
  double sum = 0;
  for (int32_t sy = int32_t(y0); sy < s.height && sy < y1; ++sy) {
    double dy = std::min(y1, sy + 1.0) - std::max(y0, double(sy));
    for (int32_t sx = int32_t(x0); sx < s.width && sx < x1; ++sx) {
      double dx = std::min(x1, sx + 1.0) - std::max(x0, double(sx));
      sum += dx * dy * channel(s.pages[0][size_t(sy) * s.width + sx], index);
    }
  }
  return sum / ((x1 - x0) * (y1 - y0));
}

struct ScaleCase {
  int32_t mode;
  int32_t surfaceWidth, surfaceHeight;
  bool fullScreen;
  bool wholeScale;  // then exactly the nearest-pixel picture
};

// Every target pixel inside the picture shows its mix (at whole scales: exactly the nearest
// frame buffer pixel); nothing outside the picture is written.
void expectEveryPixel(const ScreenContext& s, const Surface& surface, const PictureTarget& t,
                      const ScaleCase& c) {
  for (int32_t y = 0; y < surface.height; ++y) {
    for (int32_t x = 0; x < surface.width; ++x) {
      uint32_t seen = surface.at(x, y);
      if (!insidePicture(t, x, y)) {
        ASSERT_EQ(seen, untouched) << "outside the picture at " << x << ", " << y;
        continue;
      }
      int32_t px = x - t.left, py = y - t.top;
      if (c.wholeScale) {
        ASSERT_EQ(seen, nearestPixel(s, t, px, py)) << "at " << px << ", " << py;
        continue;
      }
      for (int32_t index = 0; index < 4; ++index) {
        double exact = exactMix(s, t, px, py, index);
        ASSERT_LE(std::abs(channel(seen, index) - exact), mixTolerance)
            << "channel " << index << " at " << px << ", " << py << ": " << channel(seen, index)
            << " for " << exact;
      }
    }
  }
}

const ScaleCase scaleCases[] = {
    {18, 640, 480, true, true},     // 1
    {18, 1280, 960, true, true},    // 2
    {18, 1920, 1440, true, true},   // 3
    {18, 1920, 1080, true, false},  // 2.25
    {18, 1366, 768, true, false},   // 1.6
    {19, 1600, 1200, true, true},   // 2
    {21, 1366, 768, true, false},   // 0.8 x 0.75
    {19, 1100, 700, false, false},  // a window of its own shape, 1.1666...
};

TEST_F(PictureCopyTest, EveryPixelIsTheAreaMixOfWhatItCovers) {
  for (const ScaleCase& c : scaleCases) {
    useMode(c.mode);
    fillWithNoise(screen(), uint32_t(c.surfaceWidth));
    drawPlayShapes(screen());
    Surface surface(c.surfaceWidth, c.surfaceHeight);
    PictureTarget t = place(surface, c.fullScreen);
    const std::vector<PictureBand>& bands = copyScreenChanges(t, true);
    ASSERT_EQ(bands.size(), 1u);
    EXPECT_EQ(bands[0].width, t.width);
    EXPECT_EQ(bands[0].height, t.height);
    SCOPED_TRACE("mode " + std::to_string(c.mode) + " on " + std::to_string(c.surfaceWidth) +
                 " x " + std::to_string(c.surfaceHeight));
    expectEveryPixel(screen(), surface, t, c);
  }
}

// A span of random place and size, often across the middle or at an edge.
void markRandomChange(ScreenContext& s, std::mt19937& random) {
  int32_t w = 1 + int32_t(random() % 40), h = 1 + int32_t(random() % 30);
  int32_t left = int32_t(random() % uint32_t(s.width - w + 1));
  int32_t top = int32_t(random() % uint32_t(s.height - h + 1));
  switch (random() % 4) {
    case 0:
      left = s.width / 2 - w / 2;
      break;
    case 1:
      left = random() % 2 == 0 ? 0 : s.width - w;
      top = random() % 2 == 0 ? 0 : s.height - h;
      break;
    default:
      break;
  }
  uint32_t colour = random();
  for (int32_t y = top; y < top + h; ++y) {
    for (int32_t x = left; x < left + w; ++x) {
      pixelRow(s, y)[x] = random() % 3 == 0 ? random() : colour;
    }
    markDirtySpan(s, y, left, left + w - 1);
  }
}

bool insideSomeBand(const std::vector<PictureBand>& bands, int32_t x, int32_t y) {
  for (const PictureBand& b : bands) {
    if (x >= b.left && x < b.left + b.width && y >= b.top && y < b.top + b.height) {
      return true;
    }
  }
  return false;
}

// After changes, copying only the marked spans leaves the same picture as copying it all, and
// every pixel that changed lies in a band that is sent to the display.
TEST_F(PictureCopyTest, ChangedSpansWithTheirSeamsGiveTheWholePicture) {
  std::mt19937 random(7);
  for (const ScaleCase& c : scaleCases) {
    SCOPED_TRACE("mode " + std::to_string(c.mode) + " on " + std::to_string(c.surfaceWidth) +
                 " x " + std::to_string(c.surfaceHeight));
    useMode(c.mode);
    fillWithNoise(screen(), 1);
    Surface shown(c.surfaceWidth, c.surfaceHeight);
    PictureTarget t = place(shown, c.fullScreen);
    copyScreenChanges(t, false);
    for (int32_t frame = 0; frame < 5; ++frame) {
      std::vector<uint32_t> before = shown.pixels;
      for (int32_t change = 0; change < 12; ++change) {
        markRandomChange(screen(), random);
      }
      std::vector<PictureBand> bands = copyScreenChanges(t, false);

      Surface whole(c.surfaceWidth, c.surfaceHeight);
      PictureTarget wholeTarget = place(whole, c.fullScreen);
      copyScreenChanges(wholeTarget, true);
      for (int32_t y = 0; y < shown.height; ++y) {
        for (int32_t x = 0; x < shown.width; ++x) {
          ASSERT_EQ(shown.at(x, y), whole.at(x, y))
              << "frame " << frame << " at " << x << ", " << y;
          bool changed = shown.at(x, y) != before[size_t(y) * shown.width + x];
          ASSERT_TRUE(!changed || insideSomeBand(bands, x, y))
              << "outside the bands: " << x << ", " << y;
        }
      }
    }
  }
}

// The output columns of one picture row that are not the background.
int32_t firstNotBackground(const Surface& s, int32_t y, int32_t from, int32_t to) {
  for (int32_t x = from; x < to; ++x) {
    if (s.at(x, y) != green) {
      return x;
    }
  }
  return -1;
}

// Shrunk 0.8 x 0.75, a line one frame buffer pixel wide still marks every picture row (and
// column) it crosses, with at least a quarter of its colour.
TEST_F(PictureCopyTest, ShrinkingKeepsOnePixelLinesVisible) {
  useMode(21);
  setColours(white, green);
  clearScreen();
  drawLine(640, 0, 640, 1023, white, LineShape::Line, solidStyle);
  drawLine(0, 511, 1279, 511, white, LineShape::Line, solidStyle);
  Surface surface(1366, 768);
  PictureTarget t = place(surface);
  copyScreenChanges(t, true);
  auto visible = [](uint32_t pixel) {
    return channel(pixel, 0) - channel(green, 0) >= (channel(white, 0) - channel(green, 0)) / 4;
  };
  int32_t lineColumn = t.left + 640 * t.width / 1280;
  for (int32_t y = t.top; y < t.top + t.height; ++y) {
    bool seen = false;
    for (int32_t x = lineColumn - 1; x <= lineColumn + 1; ++x) {
      seen = seen || visible(surface.at(x, y));
    }
    ASSERT_TRUE(seen) << "the vertical line is lost in picture row " << y;
  }
  int32_t lineRow = t.top + 511 * t.height / 1024;
  for (int32_t x = t.left; x < t.left + t.width; ++x) {
    bool seen = false;
    for (int32_t y = lineRow - 1; y <= lineRow + 1; ++y) {
      seen = seen || visible(surface.at(x, y));
    }
    ASSERT_TRUE(seen) << "the horizontal line is lost in picture column " << x;
  }
  // Away from the lines the background is untouched by them.
  EXPECT_EQ(firstNotBackground(surface, t.top + 100, t.left, lineColumn - 1), -1);
}

// A whole-multiple picture leaves its borders to the caller and repeats pixels exactly.
TEST_F(PictureCopyTest, WholeMultipleHasBordersAndRepeatedPixels) {
  fillWithNoise(screen(), 3);
  Surface surface(1920, 1080);
  PictureTarget t = place(surface, true, PictureScale::WholeMultiple);
  copyScreenChanges(t, false);
  expectEveryPixel(screen(), surface, t, {18, 1920, 1080, true, true});
}

TEST_F(PictureCopyTest, ChangedSpansAreKeptPerHalfOfTheScreen) {
  struct SpanCase {
    std::vector<std::pair<int32_t, int32_t>> marks;  // left, right
    ScreenContext::DirtySpan leftHalf, rightHalf;
  };
  const SpanCase cases[] = {
      {{{10, 20}, {620, 630}}, {10, 20}, {620, 630}},  // a bat on each side
      {{{10, 20}, {100, 110}}, {10, 110}, {640, -1}},  // merged within a half
      {{{300, 340}}, {300, 319}, {320, 340}},          // split at the middle
      {{{0, 639}}, {0, 319}, {320, 639}},
      {{{319, 319}, {320, 320}}, {319, 319}, {320, 320}},
  };
  for (const SpanCase& c : cases) {
    clearDirtyRows();
    for (auto [left, right] : c.marks) {
      markDirtySpan(screen(), 40, left, right);
    }
    const auto& halves = screen().dirtySpans[40];
    EXPECT_EQ(screen().dirtyRows[40], 1);
    EXPECT_EQ(
        (std::vector<int32_t>{halves[0].left, halves[0].right, halves[1].left, halves[1].right}),
        (std::vector<int32_t>{c.leftHalf.left, c.leftHalf.right, c.rightHalf.left,
                              c.rightHalf.right}))
        << c.marks.size() << " marks from " << c.marks[0].first;
  }
}

TEST_F(PictureCopyTest, OnlyTheChangedSpansTravel) {
  struct TravelCase {
    int32_t surfaceWidth, surfaceHeight;
    std::vector<PictureBand> bands;  // left bat, ball, right bat
  };
  const TravelCase cases[] = {
      // Twice the size: the bats' and the ball's pixels alone.
      {1280, 960, {{20, 400, 22, 162}, {584, 784, 34, 34}, {1240, 400, 22, 162}}},
      // 2.25: one seam column and row more where a game pixel ends inside a picture pixel.
      {1920,
       1080,
       {{240 + 22, 450, 26, 183}, {240 + 657, 882, 39, 39}, {240 + 1395, 450, 25, 183}}},
  };
  for (const TravelCase& c : cases) {
    Surface surface(c.surfaceWidth, c.surfaceHeight);
    PictureTarget t = place(surface);
    copyScreenChanges(t, false);  // the cleared screen
    std::fill(surface.pixels.begin(), surface.pixels.end(), untouched);

    // Two bats on the same rows and the ball below them.
    drawLine(10, 200, 20, 280, red, LineShape::FilledBox, solidStyle);
    drawLine(620, 200, 630, 280, red, LineShape::FilledBox, solidStyle);
    drawCircle(300, 400, 8, 0xFFFF00, 0);
    std::vector<PictureBand> bands = copyScreenChanges(t, false);

    ASSERT_EQ(bands.size(), c.bands.size()) << c.surfaceWidth;
    for (size_t i = 0; i < bands.size(); ++i) {
      EXPECT_EQ(
          (std::vector<int32_t>{bands[i].left, bands[i].top, bands[i].width, bands[i].height}),
          (std::vector<int32_t>{c.bands[i].left, c.bands[i].top, c.bands[i].width,
                                c.bands[i].height}))
          << c.surfaceWidth << " band " << i;
    }
    // Between the bats and beside the changed rows nothing was copied; the bats themselves were.
    const PictureBand& leftBat = c.bands[0];
    const PictureBand& rightBat = c.bands[2];
    int32_t middleRow = leftBat.top + leftBat.height / 2;
    EXPECT_EQ(surface.at(leftBat.left - 1, middleRow), untouched);
    EXPECT_EQ(surface.at(leftBat.left + leftBat.width, middleRow), untouched);
    EXPECT_EQ(surface.at(c.surfaceWidth / 2, middleRow), untouched);
    EXPECT_EQ(surface.at(rightBat.left - 1, middleRow), untouched);
    EXPECT_EQ(surface.at(leftBat.left + 2, leftBat.top - 1), untouched);
    EXPECT_EQ(surface.at(leftBat.left + 2, middleRow), red);
    EXPECT_EQ(surface.at(rightBat.left + 2, middleRow), red);
    for (uint8_t dirty : screen().dirtyRows) {
      ASSERT_EQ(dirty, 0);
    }
    EXPECT_TRUE(copyScreenChanges(t, false).empty());
    clearScreen();
  }
}

}  // namespace
