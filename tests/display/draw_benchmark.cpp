// The drawing of one frame of play (the ball erased and drawn, both bats erased and drawn)
// against a plain fill of exactly the same pixels, which is the floor for it.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <iterator>
#include <vector>

#include "display/draw.h"
#include "display/screen.h"
#include "platform/headless/headless_platform.h"

namespace {

constexpr int32_t mode640x480 = 18;
constexpr uint32_t background = 0x143214;
constexpr uint32_t ballColour = 0xFFFFFF;
constexpr uint32_t batColour = 0xFF0000;
constexpr float ballRadius = 8;
constexpr float batWidth = 10;  // a box from x to x + 10 covers 11 pixels
constexpr float batHeight = 80;

struct Point {
  float x;
  float y;
};

// Where the ball and the bats were last frame and are now.
constexpr Point ballBefore = {318, 238};
constexpr Point ballNow = {320, 240};
constexpr Point leftBatBefore = {30, 200};
constexpr Point leftBatNow = {30, 201};
constexpr Point rightBatBefore = {600, 190};
constexpr Point rightBatNow = {600, 189};

// Half-widths of the ball's rows for offsets 0 to 8 from its centre row.
constexpr int32_t ballHalfWidths[] = {8, 8, 8, 7, 7, 6, 5, 4, 2};

bool openScreen() {
  useHeadlessPlatform();
  return setScreenMode(mode640x480, 32, 0, fullScreenFlag, 0) == DisplayError::None;
}

void drawBat(Point at, uint32_t colour) {
  drawLine(at.x, at.y, at.x + batWidth, at.y + batHeight, colour, LineShape::FilledBox, solidStyle);
}

void drawFrame() {
  drawCircle(ballBefore.x, ballBefore.y, ballRadius, background, 0);
  drawCircle(ballNow.x, ballNow.y, ballRadius, ballColour, 0);
  drawBat(leftBatBefore, background);
  drawBat(leftBatNow, batColour);
  drawBat(rightBatBefore, background);
  drawBat(rightBatNow, batColour);
}

struct Span {
  int32_t y;
  int32_t left;
  int32_t right;
  uint32_t colour;
};

void addBall(std::vector<Span>& spans, Point at, uint32_t colour) {
  int32_t cx = static_cast<int32_t>(at.x);
  int32_t cy = static_cast<int32_t>(at.y);
  for (int32_t offset = 0; offset < int32_t(std::size(ballHalfWidths)); ++offset) {
    int32_t half = ballHalfWidths[offset];
    spans.push_back({cy + offset, cx - half, cx + half, colour});
    if (offset != 0) {
      spans.push_back({cy - offset, cx - half, cx + half, colour});
    }
  }
}

void addBat(std::vector<Span>& spans, Point at, uint32_t colour) {
  int32_t left = static_cast<int32_t>(at.x);
  int32_t top = static_cast<int32_t>(at.y);
  for (int32_t y = top; y <= top + static_cast<int32_t>(batHeight); ++y) {
    spans.push_back({y, left, left + static_cast<int32_t>(batWidth), colour});
  }
}

std::vector<Span> frameSpans() {
  std::vector<Span> spans;
  addBall(spans, ballBefore, background);
  addBall(spans, ballNow, ballColour);
  addBat(spans, leftBatBefore, background);
  addBat(spans, leftBatNow, batColour);
  addBat(spans, rightBatBefore, background);
  addBat(spans, rightBatNow, batColour);
  return spans;
}

void fillSpans(ScreenContext& screen, const std::vector<Span>& spans) {
  for (const Span& span : spans) {
    std::fill_n(pixelRow(screen, span.y) + span.left, span.right - span.left + 1, span.colour);
  }
}

// The comparison is fair only if the spans are exactly the pixels the frame draws.
bool spansMatchTheFrame(ScreenContext& screen, const std::vector<Span>& spans) {
  constexpr uint32_t untouched = 0x01020304;
  std::vector<uint32_t>& page = screen.pages[0];
  std::fill(page.begin(), page.end(), untouched);
  drawFrame();
  std::vector<uint32_t> drawn = page;
  std::fill(page.begin(), page.end(), untouched);
  fillSpans(screen, spans);
  return page == drawn;
}

void BM_FrameDrawing(benchmark::State& state) {
  if (!openScreen()) {
    state.SkipWithError("no screen");
    return;
  }
  for (auto _ : state) {
    drawFrame();
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_FrameDrawing);

void BM_PlainFillOfTheSamePixels(benchmark::State& state) {
  if (!openScreen()) {
    state.SkipWithError("no screen");
    return;
  }
  ScreenContext& screen = *currentScreen();
  const std::vector<Span> spans = frameSpans();
  if (!spansMatchTheFrame(screen, spans)) {
    state.SkipWithError("the spans are not the frame's pixels");
    return;
  }
  for (auto _ : state) {
    fillSpans(screen, spans);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_PlainFillOfTheSamePixels);

}  // namespace

BENCHMARK_MAIN();
