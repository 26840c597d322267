#pragma once

// A screen on the memory presenter, painted in one known colour with no dirty rows, so that
// a test sees exactly the pixels and rows an operation touched.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <utility>
#include <vector>

#include "display/screen.h"
#include "platform/headless/headless_platform.h"

constexpr int32_t mode640x480 = 18;
constexpr int32_t mode1280x1024 = 21;
constexpr uint32_t paper = 0x143214;
constexpr uint32_t ink = 0xFFFF00;

using PixelSet = std::set<std::pair<int32_t, int32_t>>;  // (x, y)

class DrawingScreenTest : public ::testing::Test {
 protected:
  void SetUp() override { openScreen(mode640x480); }

  void openScreen(int32_t mode) {
    useHeadlessPlatform();
    ASSERT_EQ(setScreenMode(mode, 32, 0, fullScreenFlag, 0), DisplayError::None);
    ScreenContext& s = *currentScreen();
    std::fill(s.pages[0].begin(), s.pages[0].end(), paper);
    std::fill(s.dirtyRows.begin(), s.dirtyRows.end(), 0);
  }

  ScreenContext& screen() { return *currentScreen(); }
  uint32_t pixel(int32_t x, int32_t y) { return pixelRow(screen(), y)[x]; }

  // Every pixel that is no longer the paper colour.
  PixelSet paintedPixels() {
    PixelSet painted;
    for (int32_t y = 0; y < screen().height; ++y) {
      for (int32_t x = 0; x < screen().width; ++x) {
        if (pixel(x, y) != paper) {
          painted.insert({x, y});
        }
      }
    }
    return painted;
  }

  std::set<int32_t> dirtyRows() {
    std::set<int32_t> rows;
    for (int32_t y = 0; y < screen().height; ++y) {
      if (screen().dirtyRows[y] != 0) {
        rows.insert(y);
      }
    }
    return rows;
  }
};

inline std::set<int32_t> rowsOf(const PixelSet& pixels) {
  std::set<int32_t> rows;
  for (const auto& p : pixels) {
    rows.insert(p.second);
  }
  return rows;
}

// The pixels of the inclusive rectangle left..right x top..bottom.
inline PixelSet rectanglePixels(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  PixelSet pixels;
  for (int32_t y = top; y <= bottom; ++y) {
    for (int32_t x = left; x <= right; ++x) {
      pixels.insert({x, y});
    }
  }
  return pixels;
}
