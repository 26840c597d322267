#include "display/draw.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <future>
#include <limits>
#include <mutex>
#include <optional>
#include <vector>

#include "display/image.h"
#include "tests/display/drawing_screen.h"

namespace {

constexpr uint16_t dashedStyle = 0xFF00;
constexpr float ballRadius = 8;

// ---- Rounding -------------------------------------------------------------------------

struct RoundingCase {
  float value;
  int32_t expected;
};

TEST(RoundCoordinate, RoundsHalvesAwayFromZero) {
  const RoundingCase cases[] = {
      {0.0f, 0},
      {-0.0f, 0},
      {2.5f, 3},
      {-2.5f, -3},
      {10.4f, 10},
      {10.5f, 11},
      {10.6f, 11},
      {-10.4f, -10},
      {-10.5f, -11},
      {0.5f, 1},
      {-0.5f, -1},
      {0.49999997f, 0},
      {-0.49999997f, 0},
      {8388609.0f, 8388609},  // above 2^23 a
                              // float sum v +
                              // 0.5 would round
                              // up to the next
                              // one
      {319.5f, 320},
      {479.0f, 479},
  };
  for (const RoundingCase& c : cases) {
    EXPECT_EQ(roundCoordinate(c.value), c.expected) << "value " << c.value;
  }
}

TEST(RoundCoordinate, KeepsFarAndInvalidValuesInRange) {
  EXPECT_EQ(roundCoordinate(std::numeric_limits<float>::quiet_NaN()), 0);
  EXPECT_GT(roundCoordinate(1e30f), 1 << 20);
  EXPECT_LT(roundCoordinate(-1e30f), -(1 << 20));
  EXPECT_GT(roundCoordinate(std::numeric_limits<float>::infinity()), 1 << 20);
}

// ---- Filled boxes ---------------------------------------------------------------------

struct FilledBoxCase {
  const char* name;
  float x1, y1, x2, y2;
  std::optional<ClipRect> filled;  // inclusive; none when nothing is drawn
};

// Failure messages name the case instead of dumping its bytes.
void PrintTo(const FilledBoxCase& c, std::ostream* out) {
  *out << c.name;
}

class FilledBoxTest : public DrawingScreenTest,
                      public ::testing::WithParamInterface<FilledBoxCase> {};

TEST_P(FilledBoxTest, FillsExactlyTheClippedRectangle) {
  const FilledBoxCase& c = GetParam();
  // The style is ignored for filled boxes.
  EXPECT_EQ(drawLine(c.x1, c.y1, c.x2, c.y2, ink, LineShape::FilledBox, dashedStyle),
            DisplayError::None);
  PixelSet expected;
  std::set<int32_t> expectedRows;
  if (c.filled) {
    expected = rectanglePixels(c.filled->left, c.filled->top, c.filled->right, c.filled->bottom);
    expectedRows = rowsOf(expected);
  }
  EXPECT_EQ(paintedPixels(), expected);
  EXPECT_EQ(dirtyRows(), expectedRows);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FilledBoxTest,
    ::testing::Values(
        FilledBoxCase{"RoundedCorners", 10.5f, 20.4f, 20.5f, 100.6f, ClipRect{11, 20, 21, 101}},
        FilledBoxCase{"CornersInOrder", 90, 40, 100, 50, ClipRect{90, 40, 100, 50}},
        FilledBoxCase{"CornersReversed", 100, 50, 90, 40, ClipRect{90, 40, 100, 50}},
        FilledBoxCase{"MixedCorners", 100, 40, 90, 50, ClipRect{90, 40, 100, 50}},
        FilledBoxCase{"BatOf11By81", 10, 30, 20, 110, ClipRect{10, 30, 20, 110}},
        FilledBoxCase{"OnePixel", 7, 7, 7, 7, ClipRect{7, 7, 7, 7}},
        FilledBoxCase{"StartsLeftOfScreen", -5, 10, 20, 30, ClipRect{0, 10, 20, 30}},
        FilledBoxCase{"EndsRightOfScreen", 630, 10, 700, 20, ClipRect{630, 10, 639, 20}},
        FilledBoxCase{"CoversEverything", -100, -100, 1000, 1000, ClipRect{0, 0, 639, 479}},
        FilledBoxCase{"WhollyRight", 640, 10, 700, 20, std::nullopt},
        FilledBoxCase{"WhollyLeft", -20, 10, -1, 20, std::nullopt},
        FilledBoxCase{"WhollyAbove", 10, -30, 20, -1, std::nullopt},
        FilledBoxCase{"WhollyBelow", 10, 480, 20, 500, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Box outlines ---------------------------------------------------------------------

struct BoxCase {
  const char* name;
  float x1, y1, x2, y2;
  bool top, bottom, left, right;  // which edges show
};

void PrintTo(const BoxCase& c, std::ostream* out) {
  *out << c.name;
}

class BoxTest : public DrawingScreenTest, public ::testing::WithParamInterface<BoxCase> {};

// The pixels of the named edges of the box, clipped to the 640 x 480 screen.
PixelSet boxEdges(const BoxCase& c) {
  int32_t left = roundCoordinate(std::min(c.x1, c.x2));
  int32_t right = roundCoordinate(std::max(c.x1, c.x2));
  int32_t top = roundCoordinate(std::min(c.y1, c.y2));
  int32_t bottom = roundCoordinate(std::max(c.y1, c.y2));
  PixelSet edges;
  auto add = [&](int32_t x, int32_t y) {
    if (x >= 0 && x < 640 && y >= 0 && y < 480) {
      edges.insert({x, y});
    }
  };
  for (int32_t x = left; x <= right; ++x) {
    if (c.top)
      add(x, top);
    if (c.bottom)
      add(x, bottom);
  }
  for (int32_t y = top; y <= bottom; ++y) {
    if (c.left)
      add(left, y);
    if (c.right)
      add(right, y);
  }
  return edges;
}

TEST_P(BoxTest, DrawsTheEdgesWhoseRowOrColumnIsOnScreen) {
  const BoxCase& c = GetParam();
  EXPECT_EQ(drawLine(c.x1, c.y1, c.x2, c.y2, ink, LineShape::Box, solidStyle), DisplayError::None);
  PixelSet expected = boxEdges(c);
  EXPECT_EQ(paintedPixels(), expected);
  EXPECT_EQ(dirtyRows(), rowsOf(expected));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BoxTest,
    ::testing::Values(
        // The closing animation's first boxes: (i, i) to (width - i, height - i).
        BoxCase{"ScreenSizeShowsTopAndLeft", 0, 0, 640, 480, true, false, true, false},
        BoxCase{"InsetByOneShowsAll", 1, 1, 639, 479, true, true, true, true},
        BoxCase{"Inside", 100, 50, 200, 80, true, true, true, true},
        BoxCase{"Reversed", 200, 80, 100, 50, true, true, true, true},
        BoxCase{"LeftEdgeOff", -5, 10, 20, 30, true, true, false, true},
        BoxCase{"TopEdgeOff", 10, -5, 20, 30, false, true, true, true},
        BoxCase{"BottomRightOff", 600, 400, 700, 500, true, false, true, false},
        BoxCase{"WhollyOutside", -30, -30, -1, -1, false, false, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Lines: style and direction -------------------------------------------------------

struct LineCase {
  const char* name;
  float x1, y1, x2, y2;
  uint16_t style;
  PixelSet expected;
};

void PrintTo(const LineCase& c, std::ostream* out) {
  *out << c.name;
}

class LineTest : public DrawingScreenTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(LineTest, DrawsExactlyTheseStyledPixels) {
  const LineCase& c = GetParam();
  EXPECT_EQ(drawLine(c.x1, c.y1, c.x2, c.y2, ink, LineShape::Line, c.style), DisplayError::None);
  EXPECT_EQ(paintedPixels(), c.expected);
  EXPECT_EQ(dirtyRows(), rowsOf(c.expected));
}

// Style 0xC000 draws pixel numbers 0, 1, 16, 17, ... counted from the first end point, so a
// line that is drawn from its far end must still start its pattern at (x1, y1).
constexpr uint16_t twoOnStyle = 0xC000;
// Style 0xB000 (1011) draws pixel numbers 0, 2 and 3: it shows the drawing order.
constexpr uint16_t orderStyle = 0xB000;

INSTANTIATE_TEST_SUITE_P(
    StraightLines, LineTest,
    ::testing::Values(
        LineCase{"VerticalDown", 5, 0, 5, 20, twoOnStyle, {{5, 0}, {5, 1}, {5, 16}, {5, 17}}},
        LineCase{"VerticalUp", 5, 20, 5, 0, twoOnStyle, {{5, 20}, {5, 19}, {5, 4}, {5, 3}}},
        LineCase{"HorizontalRight", 0, 5, 20, 5, twoOnStyle, {{0, 5}, {1, 5}, {16, 5}, {17, 5}}},
        LineCase{"HorizontalLeft", 20, 5, 0, 5, twoOnStyle, {{20, 5}, {19, 5}, {4, 5}, {3, 5}}},
        LineCase{
            "HorizontalSolidLeft", 13, 9, 10, 9, solidStyle, {{10, 9}, {11, 9}, {12, 9}, {13, 9}}},
        LineCase{"SinglePoint", 7, 8, 7, 8, solidStyle, {{7, 8}}},
        LineCase{"SinglePointStyleOff", 7, 8, 7, 8, 0x7FFF, {}},
        LineCase{"ClippedAtLeft", -10, 5, 3, 5, solidStyle, {{0, 5}, {1, 5}, {2, 5}, {3, 5}}},
        LineCase{"ClippedAtBottom",
                 50,
                 476,
                 50,
                 600,
                 solidStyle,
                 {{50, 476}, {50, 477}, {50, 478}, {50, 479}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Bresenham in all eight octants for a line 5 long and 2 across, worked by hand from the
// error term (2 * minor - major, stepping the minor axis when it is >= 0).
INSTANTIATE_TEST_SUITE_P(
    Octants, LineTest,
    ::testing::Values(
        LineCase{"EastSouthEast",
                 100,
                 100,
                 105,
                 102,
                 solidStyle,
                 {{100, 100}, {101, 100}, {102, 101}, {103, 101}, {104, 102}, {105, 102}}},
        LineCase{"EastNorthEast",
                 100,
                 100,
                 105,
                 98,
                 solidStyle,
                 {{100, 100}, {101, 100}, {102, 99}, {103, 99}, {104, 98}, {105, 98}}},
        LineCase{"WestSouthWest",
                 100,
                 100,
                 95,
                 102,
                 solidStyle,
                 {{100, 100}, {99, 100}, {98, 101}, {97, 101}, {96, 102}, {95, 102}}},
        LineCase{"WestNorthWest",
                 100,
                 100,
                 95,
                 98,
                 solidStyle,
                 {{100, 100}, {99, 100}, {98, 99}, {97, 99}, {96, 98}, {95, 98}}},
        LineCase{"SouthSouthEast",
                 100,
                 100,
                 102,
                 105,
                 solidStyle,
                 {{100, 100}, {100, 101}, {101, 102}, {101, 103}, {102, 104}, {102, 105}}},
        LineCase{"SouthSouthWest",
                 100,
                 100,
                 98,
                 105,
                 solidStyle,
                 {{100, 100}, {100, 101}, {99, 102}, {99, 103}, {98, 104}, {98, 105}}},
        LineCase{"NorthNorthEast",
                 100,
                 100,
                 102,
                 95,
                 solidStyle,
                 {{100, 100}, {100, 99}, {101, 98}, {101, 97}, {102, 96}, {102, 95}}},
        LineCase{"NorthNorthWest",
                 100,
                 100,
                 98,
                 95,
                 solidStyle,
                 {{100, 100}, {100, 99}, {99, 98}, {99, 97}, {98, 96}, {98, 95}}},
        LineCase{"Diagonal",
                 100,
                 100,
                 103,
                 103,
                 solidStyle,
                 {{100, 100}, {101, 101}, {102, 102}, {103, 103}}},
        // An error of exactly 0 steps the minor axis: (101, 101), not (101, 100).
        LineCase{"ZeroErrorSteps",
                 100,
                 100,
                 104,
                 102,
                 solidStyle,
                 {{100, 100}, {101, 101}, {102, 101}, {103, 102}, {104, 102}}},
        // The same line drawn the other way covers other pixels.
        LineCase{"ZeroErrorStepsReversed",
                 104,
                 102,
                 100,
                 100,
                 solidStyle,
                 {{104, 102}, {103, 101}, {102, 101}, {101, 100}, {100, 100}}},
        LineCase{"StyleInDrawingOrder",
                 100,
                 100,
                 105,
                 102,
                 orderStyle,
                 {{100, 100}, {102, 101}, {103, 101}}},
        LineCase{"StyleInDrawingOrderReversed",
                 105,
                 102,
                 100,
                 100,
                 orderStyle,
                 {{105, 102}, {103, 101}, {102, 101}}},
        LineCase{"SteepWithStyle",
                 100,
                 100,
                 102,
                 105,
                 orderStyle,
                 {{100, 100}, {101, 102}, {101, 103}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Cohen-Sutherland clipping, then Bresenham from the clipped end point.
INSTANTIATE_TEST_SUITE_P(Clipping, LineTest,
                         ::testing::Values(
                             // (-4, -2) is moved to the top edge at x = -4 + 10 * 2 / 5 = 0.
                             LineCase{"FromAboveLeft",
                                      -4,
                                      -2,
                                      6,
                                      3,
                                      solidStyle,
                                      {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 2}, {5, 3}, {6, 3}}},
                             // (650, 490) is moved to the bottom edge at (639, 479).
                             LineCase{"PastBottomRight",
                                      636,
                                      476,
                                      650,
                                      490,
                                      solidStyle,
                                      {{636, 476}, {637, 477}, {638, 478}, {639, 479}}},
                             LineCase{"BothLeft", -10, -10, -1, 50, solidStyle, {}},
                             // Passes the top-left corner outside the screen: each end is outside
                             // on another side, and only the clipping finds that nothing is left.
                             LineCase{"MissesTheCorner", -10, 5, 5, -10, solidStyle, {}},
                             LineCase{"FarAway", -1e30f, -1e30f, -1e29f, 3e30f, solidStyle, {}}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- The centre line --------------------------------------------------------------------

TEST_F(DrawingScreenTest, DashedCentreLineShowsEightRowsOfEverySixteen) {
  EXPECT_EQ(drawLine(320, 0, 320, 479, 0xFFFFFFFF, LineShape::Line, dashedStyle),
            DisplayError::None);
  PixelSet expected;
  for (int32_t y = 0; y < 480; ++y) {
    if (y % 16 < 8) {
      expected.insert({320, y});
    }
  }
  EXPECT_EQ(paintedPixels(), expected);
  EXPECT_EQ(pixel(320, 0), 0xFFFFFFFFu);
  EXPECT_EQ(dirtyRows(), rowsOf(expected));
}

TEST_F(DrawingScreenTest, DashedLineDrawnUpwardStartsItsDashAtTheFirstPoint) {
  EXPECT_EQ(drawLine(320, 479, 320, 0, ink, LineShape::Line, dashedStyle), DisplayError::None);
  PixelSet expected;
  for (int32_t y = 0; y < 480; ++y) {
    if ((479 - y) % 16 < 8) {
      expected.insert({320, y});
    }
  }
  EXPECT_EQ(paintedPixels(), expected);
}

TEST_F(DrawingScreenTest, LineIsClippedToASmallerClipRectangle) {
  screen().clip = {10, 10, 20, 20};
  drawLine(0, 15, 100, 15, ink, LineShape::Line, solidStyle);
  drawLine(0, 0, 100, 100, ink, LineShape::FilledBox, solidStyle);
  EXPECT_EQ(paintedPixels(), rectanglePixels(10, 10, 20, 20));
}

// ---- Filled ellipses ------------------------------------------------------------------

// Half-widths of the ball of radius 8 on a square-pixel screen, for row offsets 0 to 8.
constexpr int32_t ballHalfWidths[] = {8, 8, 8, 7, 7, 6, 5, 4, 2};

// The ball's pixels around (cx, cy), cut to the screen's columns (but not its rows).
PixelSet ballPixels(int32_t cx, int32_t cy, int32_t screenWidth) {
  PixelSet pixels;
  for (int32_t offset = 0; offset <= 8; ++offset) {
    int32_t half = ballHalfWidths[offset];
    for (int32_t x = std::max(cx - half, 0); x <= std::min(cx + half, screenWidth - 1); ++x) {
      pixels.insert({x, cy + offset});
      pixels.insert({x, cy - offset});
    }
  }
  return pixels;
}

TEST_F(DrawingScreenTest, BallOfRadiusEightHasTheKnownSpans) {
  drawCircle(100, 100, ballRadius, ink, 0);
  PixelSet expected = ballPixels(100, 100, 640);
  EXPECT_EQ(paintedPixels(), expected);
  EXPECT_EQ(dirtyRows(), rowsOf(expected));
}

TEST_F(DrawingScreenTest, BallCentreIsRoundedHalfAwayFromZero) {
  drawCircle(99.5f, 100.4f, ballRadius, ink, 0);
  EXPECT_EQ(paintedPixels(), ballPixels(100, 100, 640));
}

TEST_F(DrawingScreenTest, BallOnTheLargeScreenIsNarrowerThanTall) {
  openScreen(mode1280x1024);
  drawCircle(200, 200, ballRadius, ink, 0);
  // Span ends relative to the centre for row offsets 0 to 8 (the same above and below):
  // the horizontal radius is 8 / 1.0666667 = 7.5, so the widest rows run from -8 to +7.
  const std::pair<int32_t, int32_t> spans[] = {{-8, 7}, {-8, 7}, {-8, 7}, {-7, 6}, {-7, 6},
                                               {-6, 5}, {-5, 4}, {-4, 3}, {-2, 1}};
  PixelSet expected;
  for (int32_t offset = 0; offset <= 8; ++offset) {
    for (int32_t x = 200 + spans[offset].first; x <= 200 + spans[offset].second; ++x) {
      expected.insert({x, 200 + offset});
      expected.insert({x, 200 - offset});
    }
  }
  EXPECT_EQ(paintedPixels(), expected);
}

TEST_F(DrawingScreenTest, ExplicitAspectOneGivesACircleOnTheLargeScreen) {
  openScreen(mode1280x1024);
  drawCircle(100, 100, ballRadius, ink, 1);
  EXPECT_EQ(paintedPixels(), ballPixels(100, 100, 1280));
}

struct EdgeCircleCase {
  const char* name;
  float x, y;
};

void PrintTo(const EdgeCircleCase& c, std::ostream* out) {
  *out << c.name;
}

class EdgeCircleTest : public DrawingScreenTest,
                       public ::testing::WithParamInterface<EdgeCircleCase> {};

TEST_P(EdgeCircleTest, IsClippedWithoutWrapping) {
  const EdgeCircleCase& c = GetParam();
  drawCircle(c.x, c.y, ballRadius, ink, 0);
  PixelSet expected;
  for (const auto& p : ballPixels(roundCoordinate(c.x), roundCoordinate(c.y), 640)) {
    if (p.second >= 0 && p.second < 480) {
      expected.insert(p);
    }
  }
  EXPECT_EQ(paintedPixels(), expected);
  EXPECT_EQ(dirtyRows(), rowsOf(expected));
}

INSTANTIATE_TEST_SUITE_P(Cases, EdgeCircleTest,
                         ::testing::Values(EdgeCircleCase{"NearLeft", 3, 100},
                                           EdgeCircleCase{"NearRight", 636, 100},
                                           EdgeCircleCase{"NearTop", 100, 2},
                                           EdgeCircleCase{"NearBottom", 100, 477},
                                           EdgeCircleCase{"InTheCorner", 1, 1},
                                           EdgeCircleCase{"CentreOffScreen", -5, 100}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DrawingScreenTest, CircleDrawnAndErasedLeavesNoPixel) {
  const float radii[] = {1, 2, 3, 5, 8, 8.5f, 12, 40};
  const float centres[][2] = {{100.4f, 77.6f}, {320.5f, 240.5f}, {2.2f, 470.9f}};
  for (int32_t mode : {mode640x480, mode1280x1024}) {
    openScreen(mode);
    for (float radius : radii) {
      for (const auto& centre : centres) {
        drawCircle(centre[0], centre[1], radius, ink, 0);
        ASSERT_FALSE(paintedPixels().empty());
        drawCircle(centre[0], centre[1], radius, paper, 0);
        EXPECT_TRUE(paintedPixels().empty())
            << "mode " << mode << " radius " << radius << " at " << centre[0];
      }
    }
  }
}

TEST_F(DrawingScreenTest, CircleWithoutRadiusDrawsNothing) {
  drawCircle(100, 100, 0, ink, 0);
  drawCircle(100, 100, -3, ink, 0);
  drawCircle(100, 100, std::numeric_limits<float>::quiet_NaN(), ink, 0);
  EXPECT_TRUE(paintedPixels().empty());
  EXPECT_TRUE(dirtyRows().empty());
}

TEST_F(DrawingScreenTest, HugeCircleCoversTheScreenAndEndsQuickly) {
  drawCircle(320, 240, 1e30f, ink, 0);
  EXPECT_EQ(paintedPixels().size(), size_t(640 * 480));
}

// ---- No screen, and the lock ------------------------------------------------------------

TEST_F(DrawingScreenTest, WithoutAScreenNothingIsDrawn) {
  closeScreen();
  EXPECT_EQ(drawLine(0, 0, 10, 10, ink, LineShape::Line, solidStyle),
            DisplayError::IllegalFunctionCall);
  EXPECT_EQ(drawLine(0, 0, 10, 10, ink, LineShape::FilledBox, solidStyle),
            DisplayError::IllegalFunctionCall);
  drawCircle(10, 10, 5, ink, 0);  // must simply return
  EXPECT_EQ(currentScreen(), nullptr);
}

TEST_F(DrawingScreenTest, UnknownShapeIsRefused) {
  EXPECT_EQ(drawLine(0, 0, 10, 10, ink, static_cast<LineShape>(7), solidStyle),
            DisplayError::IllegalFunctionCall);
  EXPECT_TRUE(paintedPixels().empty());
}

// While another thread holds screenLock, a drawing operation must wait for it before its
// first pixel write.
TEST_F(DrawingScreenTest, DrawingWaitsForTheScreenLock) {
  constexpr auto waitLongEnough = std::chrono::milliseconds(100);
  Image* image = createImage(4, 4);
  ASSERT_NE(image, nullptr);
  std::fill(image->pixels.begin(), image->pixels.end(), ink);
  const std::pair<const char*, std::function<void()>> operations[] = {
      {"line", [] { drawLine(0, 0, 30, 20, ink, LineShape::Line, solidStyle); }},
      {"box", [] { drawLine(0, 0, 30, 20, ink, LineShape::Box, solidStyle); }},
      {"filled box", [] { drawLine(0, 0, 30, 20, ink, LineShape::FilledBox, solidStyle); }},
      {"circle", [] { drawCircle(50, 50, 8, ink, 0); }},
      {"image", [image] { putImage(60, 60, image); }},
  };
  for (const auto& [name, draw] : operations) {
    openScreen(mode640x480);
    std::unique_lock lock(screenLock);
    auto drawing = std::async(std::launch::async, draw);
    EXPECT_EQ(drawing.wait_for(waitLongEnough), std::future_status::timeout) << name;
    EXPECT_TRUE(paintedPixels().empty()) << name;
    lock.unlock();
    drawing.wait();
    EXPECT_FALSE(paintedPixels().empty()) << name;
  }
  destroyImage(image);
}

}  // namespace
