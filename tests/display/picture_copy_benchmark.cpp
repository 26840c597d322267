// What copying a play frame's changed spans onto a 1920 x 1080 full-screen surface costs,
// area-sampled against nearest-pixel scaling on the same spans and the same pixels: the ball
// and both bats of a 640 x 480 playfield drawn on the background, their rows marked as the
// game marks them. The nearest-pixel copy is the one the presenter made before it sampled
// areas, kept here as the yardstick, once on the spans per screen half and once with the two
// halves of each row merged into one span as it then kept them. Each reports the target pixels
// it sent per frame (the bands' area), the nearest-pixel copies also those they wrote. Needs no
// display.

#include <benchmark/benchmark.h>

#include "display/draw.h"
#include "display/screen.h"
#include "platform/headless/headless_platform.h"
#include "platform/picture_copy.h"

namespace {

constexpr int32_t playMode = 18;
constexpr uint32_t background = 0x143214;
constexpr uint32_t batColour = 0xFF0000;
constexpr uint32_t ballColour = 0xFFFF00;

struct Area {
  int32_t left, top, width, height;
};

// What a frame of play changes on 640 x 480: the ball erased and drawn a few pixels apart,
// and both bats erased and drawn where they stand, on rows they share.
constexpr Area ballArea = {300, 231, 20, 20};
constexpr Area batAreas[] = {{10, 198, 11, 84}, {620, 150, 11, 84}};

void drawPlayFrame() {
  setColours(std::nullopt, background);
  clearScreen();
  for (const Area& bat : batAreas) {
    drawLine(float(bat.left), float(bat.top + 1), float(bat.left + bat.width - 1),
             float(bat.top + bat.height - 3), batColour, LineShape::FilledBox, solidStyle);
  }
  drawCircle(float(ballArea.left + 10), float(ballArea.top + 10), 8, ballColour, 0);
}

void markPlayFrame(ScreenContext& screen) {
  for (const Area& area : {ballArea, batAreas[0], batAreas[1]}) {
    for (int32_t y = area.top; y < area.top + area.height; ++y) {
      markDirtySpan(screen, y, area.left, area.left + area.width - 1);
    }
  }
}

// The first picture row (or column) that shows frame buffer row (or column) i of `count`.
int32_t firstShowing(int32_t i, int32_t pictureSize, int32_t count) {
  return int32_t((int64_t(i) * pictureSize + count - 1) / count);
}

// The nearest-pixel copy: each marked span to the picture pixels whose top-left corner falls
// in it, through a table of source columns; one band per run of marked rows (per half, or
// for the whole row). Returns the pixels of the bands; adds the pixels written to `written`.
int64_t copyNearest(ScreenContext& s, const PictureTarget& t,
                    const std::vector<int32_t>& sourceColumn, bool mergeHalves, int64_t& written) {
  int64_t sent = 0;
  int32_t halves = mergeHalves ? 1 : ScreenContext::dirtyHalves;
  for (int32_t half = 0; half < halves; ++half) {
    int32_t y = 0;
    while (y < s.height) {
      if (s.dirtyRows[y] == 0) {
        ++y;
        continue;
      }
      int32_t top = s.height, bottom = 0, left = t.width, right = 0;
      for (; y < s.height && s.dirtyRows[y] != 0; ++y) {
        const auto& spans = s.dirtySpans[y];
        int32_t spanLeft = mergeHalves ? std::min(spans[0].left, spans[1].left) : spans[half].left;
        int32_t spanRight =
            mergeHalves ? std::max(spans[0].right, spans[1].right) : spans[half].right;
        if (spanLeft > spanRight) {
          continue;
        }
        int32_t rowTop = firstShowing(y, t.height, s.height);
        int32_t rowBottom = firstShowing(y + 1, t.height, s.height);
        int32_t columnLeft = firstShowing(spanLeft, t.width, s.width);
        int32_t columnRight = firstShowing(spanRight + 1, t.width, s.width);
        const uint32_t* source = pixelRow(s, y);
        written += int64_t(rowBottom - rowTop) * (columnRight - columnLeft);
        for (int32_t row = rowTop; row < rowBottom; ++row) {
          uint32_t* out =
              reinterpret_cast<uint32_t*>(t.pixels + size_t(t.top + row) * t.pitch) + t.left;
          for (int32_t x = columnLeft; x < columnRight; ++x) {
            out[x] = source[sourceColumn[x]];
          }
        }
        top = std::min(top, rowTop);
        bottom = std::max(bottom, rowBottom);
        left = std::min(left, columnLeft);
        right = std::max(right, columnRight);
      }
      if (bottom > top) {
        sent += int64_t(bottom - top) * (right - left);
      }
    }
  }
  std::fill(s.dirtyRows.begin(), s.dirtyRows.end(), 0);
  return sent;
}

enum class Copy { AreaSampled, NearestPerHalf, NearestMerged };

void copyPlayFrame(benchmark::State& state, int32_t width, int32_t height, Copy copy) {
  useHeadlessPlatform();
  setScreenMode(playMode, 32, 0, fullScreenFlag, 0);
  ScreenContext& screen = *currentScreen();
  drawPlayFrame();
  std::vector<uint32_t> surface(size_t(width) * height);
  PictureTarget target = placePicture(reinterpret_cast<uint8_t*>(surface.data()), width * 4, width,
                                      height, {screen.width, screen.height}, true);
  std::vector<int32_t> sourceColumn(target.width);
  for (int32_t x = 0; x < target.width; ++x) {
    sourceColumn[x] = int32_t(int64_t(x) * screen.width / target.width);
  }
  readScreenPicture([&](const Picture& picture) { copyChangedRows(picture, target, true); });
  int64_t sent = 0;
  int64_t written = 0;
  for (auto _ : state) {
    markPlayFrame(screen);
    if (copy == Copy::AreaSampled) {
      readScreenPicture([&](const Picture& picture) {
        for (const PictureBand& band : copyChangedRows(picture, target, false)) {
          sent += int64_t(band.width) * band.height;
        }
      });
    } else {
      sent += copyNearest(screen, target, sourceColumn, copy == Copy::NearestMerged, written);
    }
    benchmark::DoNotOptimize(surface.data());
  }
  state.counters["pixels_sent"] = benchmark::Counter(double(sent) / double(state.iterations()));
  if (copy != Copy::AreaSampled) {
    state.counters["pixels_written"] =
        benchmark::Counter(double(written) / double(state.iterations()));
  }
  closeScreen();
}

void areaSampled(benchmark::State& state) {
  copyPlayFrame(state, int32_t(state.range(0)), int32_t(state.range(1)), Copy::AreaSampled);
}
void nearestPerHalf(benchmark::State& state) {
  copyPlayFrame(state, int32_t(state.range(0)), int32_t(state.range(1)), Copy::NearestPerHalf);
}
void nearestMerged(benchmark::State& state) {
  copyPlayFrame(state, int32_t(state.range(0)), int32_t(state.range(1)), Copy::NearestMerged);
}

BENCHMARK(areaSampled)->Args({1920, 1080})->Args({640, 480})->Unit(benchmark::kMicrosecond);
BENCHMARK(nearestPerHalf)->Args({1920, 1080})->Args({640, 480})->Unit(benchmark::kMicrosecond);
BENCHMARK(nearestMerged)->Args({1920, 1080})->Args({640, 480})->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
