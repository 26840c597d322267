#pragma once

// A 640 x 480 screen (mode 18, 80 x 30 cells of 8x16) on the memory presenter, which keeps
// every pixel and dirty-row mark, with an empty key queue and real pauses restored after
// each test.

#include <gtest/gtest.h>

#include "display/screen.h"
#include "input/input.h"
#include "platform/headless/headless_platform.h"
#include "platform/picture_copy.h"
#include "tests/display/test_platform.h"

class MemoryScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    useHeadlessPlatform();
    ASSERT_EQ(setScreenMode(18, 32, 0, fullScreenFlag, 0), DisplayError::None);
    flushKeys();
  }

  void TearDown() override {
    useStartPlatform();
    flushKeys();
  }

  ScreenContext& screen() { return *currentScreen(); }

  uint32_t pixel(int32_t x, int32_t y) { return pixelRow(screen(), y)[x]; }

  void clearDirtyRows() { std::fill(screen().dirtyRows.begin(), screen().dirtyRows.end(), 0); }

  // The screen's changes copied onto `target` as a platform copies them, and then taken.
  std::vector<PictureBand> copyScreenChanges(PictureTarget& target, bool everyRow) {
    std::vector<PictureBand> bands;
    readScreenPicture(
        [&](const Picture& picture) { bands = copyChangedRows(picture, target, everyRow); });
    return bands;
  }
};
