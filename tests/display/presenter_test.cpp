// The real presenter on a real display: the game's thread draws, prints, switches modes and
// reads keys while the presenter thread copies rows and pumps events. Run on a private Xvfb
// display (and under ThreadSanitizer by ./test).

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "display/draw.h"
#include "display/frame_stats.h"
#include "display/input.h"
#include "display/presenter.h"
#include "display/screen.h"
#include "display/text.h"

namespace {

constexpr auto showTimeout = std::chrono::seconds(5);

bool anyRowWaiting() {
  std::lock_guard lock(screenLock);
  ScreenContext* screen = currentScreen();
  return std::any_of(screen->dirtyRows.begin(), screen->dirtyRows.end(),
                     [](uint8_t dirty) { return dirty != 0; });
}

// Waits until the presenter has taken every changed row to the display.
bool everyRowShown() {
  auto deadline = std::chrono::steady_clock::now() + showTimeout;
  while (anyRowWaiting()) {
    if (std::chrono::steady_clock::now() > deadline) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

class PresenterTest : public ::testing::Test {
 protected:
  void SetUp() override { usePresenterBackends(platformPresenterBackends()); }
  void TearDown() override { closeScreen(); }
};

TEST_F(PresenterTest, OpensTheModeAndShowsEveryChangedRow) {
  ASSERT_EQ(setScreenMode(18, 32, 0, fullScreenFlag, 0), DisplayError::None);
  ScreenInfo info = getScreenInfo();
  EXPECT_EQ(info.width, 640);
  EXPECT_EQ(info.height, 480);
  EXPECT_NE(info.presenterName.find("SDL"), std::string::npos);
  setColours(0xFFFF00, 0x143214);
  clearScreen();
  EXPECT_TRUE(everyRowShown());

  // A stretch of play: shapes drawn and erased each frame, paced by the retrace wait.
  for (int frame = 0; frame < 120; ++frame) {
    float x = float(10 + frame * 4);
    drawCircle(x, 240, 8, 0xFFFF00, 0);
    drawLine(10, float(frame), 20, float(frame + 80), 0xFF0000, LineShape::FilledBox, solidStyle);
    isKeyDown(scanUp);
    readKey();
    waitRetrace();
    drawCircle(x, 240, 8, 0x143214, 0);
  }
  setTextCursor(1, 1);
  printText("0    0", true);
  EXPECT_TRUE(everyRowShown());
}

TEST_F(PresenterTest, OnTheVblankEachWaitReturnsWithItsFrameCopied) {
  ASSERT_EQ(setScreenMode(18, 32, 0, fullScreenFlag, 0), DisplayError::None);
  EXPECT_NE(getScreenInfo().presenterName.find("vblank"), std::string::npos);
  const FrameStats& stats = programFrameStats();
  const int64_t onVblankBefore = stats.onVblank;
  for (int frame = 0; frame < 60; ++frame) {
    const int64_t onVblank = stats.onVblank;
    drawCircle(float(10 + frame * 4), 240, 8, 0xFFFF00, 0);
    waitRetrace();
    // A wait given up on a busy machine sleeps instead, and the copy may come later.
    if (stats.onVblank > onVblank) {
      EXPECT_FALSE(anyRowWaiting()) << "frame " << frame;
    }
  }
  EXPECT_GT(stats.onVblank, onVblankBefore);
}

TEST_F(PresenterTest, TitleMouseAndModeSwitchesWhileShowing) {
  ASSERT_EQ(setScreenMode(18, 32, 0, fullScreenFlag, 0), DisplayError::None);
  setWindowTitle("Presenter test");
  EXPECT_NE(findWindowByTitle("Presenter test"), nullptr);
  EXPECT_EQ(findWindowByTitle("Presenter tes"), nullptr);
  EXPECT_EQ(setMouse(0, 0, 0, -1), DisplayError::None);

  for (int32_t mode : {19, 21, 18}) {
    ASSERT_EQ(setScreenMode(mode, 32, 0, fullScreenFlag, 0), DisplayError::None);
    const ScreenModeRow* row = findScreenMode(mode);
    EXPECT_EQ(getScreenInfo().width, row->width);
    drawLine(0, 0, float(row->width - 1), float(row->height - 1), 0xFFFFFF, LineShape::Line,
             solidStyle);
    EXPECT_TRUE(everyRowShown()) << "mode " << mode;
    // The title given once stays with every new window.
    EXPECT_NE(findWindowByTitle("Presenter test"), nullptr);
  }
}

}  // namespace
