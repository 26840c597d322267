// The retrace wait on a back end that reports the vblank: the presenter's copy follows the
// retrace and comes before the wait returns, one copy per wait; stopped vblanks make the
// waits sleep, never hang, and the frame statistics count each wait the way it ended.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "display/draw.h"
#include "display/frame_pacing.h"
#include "display/screen.h"
#include "platform/headless/headless_platform.h"
#include "stats/frame_stats.h"
#include "tests/display/memory_vblank_platform.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr int32_t firstRow = 100;
constexpr int32_t frameCount = 12;
constexpr auto sleptRetrace = milliseconds(16);

// A mark on one pixel row only.
void drawRow(int32_t y) {
  drawLine(0, float(y), 20, float(y), 0xFFFFFF, LineShape::Line, solidStyle);
}

class VblankRetraceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    stopMemoryVblanks(false);
    usePlatform(memoryVblankPlatform);
    ASSERT_EQ(setScreenMode(18, 32, 0, fullScreenFlag, 0), DisplayError::None);
    ASSERT_EQ(waitRetrace(), DisplayError::None);  // takes the cleared screen's rows
  }
  void TearDown() override {
    stopMemoryVblanks(false);
    closeScreen();
    useHeadlessPlatform();
  }
};

TEST_F(VblankRetraceTest, EachWaitGetsOneCopyOfTheRowsDrawnBeforeIt) {
  const FrameStats before = programFrameStats();
  for (int32_t frame = 0; frame < frameCount; ++frame) {
    const size_t copiesBefore = memoryVblankCopies().size();
    drawRow(firstRow + frame);
    ASSERT_EQ(waitRetrace(), DisplayError::None);
    // The copy came before the wait returned, and the next drawing is not in it.
    const auto copies = memoryVblankCopies();
    ASSERT_EQ(copies.size(), copiesBefore + 1) << "frame " << frame;
    EXPECT_EQ(copies.back(), std::vector<int32_t>{firstRow + frame}) << "frame " << frame;
  }
  const FrameStats& after = programFrameStats();
  EXPECT_EQ(after.onVblank - before.onVblank, frameCount);
  EXPECT_EQ(after.bySleep, before.bySleep);

  // Vblanks without a wait copy nothing.
  const size_t copies = memoryVblankCopies().size();
  drawRow(firstRow);
  std::this_thread::sleep_for(milliseconds(100));
  EXPECT_EQ(memoryVblankCopies().size(), copies);
}

// A hold that lets one retrace pass, the one asked about third.
int32_t holdAsked = 0;
bool holdTheThird() {
  return ++holdAsked == 3;
}

TEST_F(VblankRetraceTest, ARetraceTheHoldLetsPassBeginsNoFrame) {
  holdAsked = 0;
  holdRetracesWith(holdTheThird);
  const FrameStats before = programFrameStats();
  const size_t copiesBefore = memoryVblankCopies().size();
  for (int32_t frame = 0; frame < 4; ++frame) {
    drawRow(firstRow + frame);
    ASSERT_EQ(waitRetrace(), DisplayError::None);
  }
  holdRetracesWith(nullptr);
  const FrameStats& after = programFrameStats();
  EXPECT_EQ(holdAsked, 5) << "asked at every retrace that would begin a frame";
  EXPECT_EQ(after.frames - before.frames, 4);
  EXPECT_EQ(after.vblanksLetPass - before.vblanksLetPass, 1);
  // The third frame's row went at the retrace let pass; the one after it had nothing new.
  const auto copies = memoryVblankCopies();
  ASSERT_EQ(copies.size(), copiesBefore + 5);
  EXPECT_EQ(copies[copiesBefore + 2], std::vector<int32_t>{firstRow + 2});
  EXPECT_EQ(copies[copiesBefore + 3], std::vector<int32_t>{});
  EXPECT_EQ(copies[copiesBefore + 4], std::vector<int32_t>{firstRow + 3});
}

TEST_F(VblankRetraceTest, StoppedVblanksMakeTheWaitsSleepUntilTheyComeAgain) {
  const FrameStats before = programFrameStats();
  stopMemoryVblanks(true);
  const size_t copies = memoryVblankCopies().size();

  // The first wait gives up after its patience and then sleeps the retrace.
  auto start = Clock::now();
  ASSERT_EQ(waitRetrace(), DisplayError::None);
  EXPECT_GE(Clock::now() - start, milliseconds(100) + sleptRetrace);
  // The next ones sleep at once.
  start = Clock::now();
  ASSERT_EQ(waitRetrace(), DisplayError::None);
  EXPECT_GE(Clock::now() - start, sleptRetrace);
  EXPECT_EQ(programFrameStats().bySleep - before.bySleep, 2);
  EXPECT_EQ(memoryVblankCopies().size(), copies);

  // Once the vblanks come again, so do the waits on them.
  stopMemoryVblanks(false);
  const int64_t onVblank = programFrameStats().onVblank;
  for (int32_t wait = 0; wait < 50 && programFrameStats().onVblank == onVblank; ++wait) {
    ASSERT_EQ(waitRetrace(), DisplayError::None);
  }
  EXPECT_EQ(programFrameStats().onVblank, onVblank + 1);
}

}  // namespace
