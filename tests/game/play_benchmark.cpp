// One frame of play as frameLoop runs it (ball, left bat, right bat, each erased and drawn
// again), without the pause and the retrace wait, on a screen held in memory.

#include <benchmark/benchmark.h>

#include <cstdint>

#include "display/screen.h"
#include "game/ball.h"
#include "game/bats.h"
#include "game/constants.h"
#include "game/edition.h"
#include "game/state.h"
#include "input/input.h"
#include "platform/headless/headless_platform.h"

namespace {

int32_t ignoreSlot(int32_t) {
  return 0;
}
int32_t ignoreRequest(int32_t, int32_t) {
  return 0;
}
// The sound calls cost what a call through the service costs; nothing is played.
const SoundService quietSound = {nullptr,    nullptr,       nullptr, nullptr,
                                 ignoreSlot, ignoreRequest, nullptr};
const Edition benchEdition = {.startUp = StartUpOrder::Full,
                              .windowTitle = nullptr,
                              .desktopName = nullptr,
                              .showsLogo = false,
                              .setsTextGrid = false,
                              .zeroKeepsStartMode = false,
                              .demoPromptRow = 25,
                              .batMargin = 10,
                              .sound = &quietSound,
                              .soundOrSilence = nullptr};

// A demo rally in the left half: the ball flies towards the left bat, both bats at home and
// following it; no edge, no stroke and no centre line in this frame.
GameState rallyOn(int32_t mode) {
  setEdition(benchEdition);
  useHeadlessPlatform();
  setScreenMode(mode, screenDepth, screenPages, fullScreenFlag, anyRefreshRate);
  setColours(textColour, backgroundColour);
  clearScreen();
  GameState state;
  const ScreenInfo info = getScreenInfo();
  state.screenWidth = info.width;
  state.screenHeight = info.height;
  state.scale = static_cast<float>(info.height / double{scaleDivisor});
  state.centreX = info.width / 2;
  state.playMode = demoPlayMode;
  placeBat(state.rightBat, state.centreX + rightBatStartOffset, state.screenHeight,
           state.centreX + rightBatInnerOffset, state.screenWidth - rightBatOuterMargin);
  placeBat(state.leftBat, state.centreX - leftBatStartOffset, state.screenHeight,
           state.centreX - leftBatInnerOffset, leftBatOuterX);
  for (Bat* bat : {&state.leftBat, &state.rightBat}) {
    bat->x = static_cast<float>(bat->outerX);
    bat->y = static_cast<float>(bat->homeY);
  }
  state.ball.x = static_cast<float>(state.centreX) / 2;
  state.ball.y = static_cast<float>(state.screenHeight) / 2;
  state.ball.vx = -3.2f;
  state.ball.vy = 1.5f;
  return state;
}

void playFrame(benchmark::State& bench, int32_t mode) {
  const GameState start = rallyOn(mode);
  game = start;
  for (auto _ : bench) {
    updateBall(game.ball);
    updateLeftBat();
    updateRightBat();
    // Back to the same frame, so every pass is a frame of play without a point.
    game = start;
  }
  closeScreen();
}

void BM_PlayFrame640x480(benchmark::State& bench) {
  playFrame(bench, startMode);
}
void BM_PlayFrame1280x1024(benchmark::State& bench) {
  playFrame(bench, modeFor1280x1024);
}

BENCHMARK(BM_PlayFrame640x480);
BENCHMARK(BM_PlayFrame1280x1024);

}  // namespace

BENCHMARK_MAIN();
