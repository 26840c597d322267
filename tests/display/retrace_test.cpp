// The retrace wait on a back end that reports the vblank: the presenter's copy follows the
// retrace and comes before the wait returns, one copy per wait; stopped vblanks make the
// waits sleep, never hang. Also the frame statistics counted from the waits.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "display/draw.h"
#include "display/frame_stats.h"
#include "display/screen.h"
#include "platform/headless/headless_platform.h"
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

TEST(FrameStatsTest, PeriodsAndMissedVblanksCountOnlyBetweenFrames) {
  struct Step {
    int32_t afterMs;  // since the wait before
    bool onVblank;
    uint64_t msc;
  };
  const Step steps[] = {
      {0, true, 10},     // the first frame: no period yet
      {17, true, 11},    //
      {16, true, 12},    //
      {50, true, 15},    // two vblanks missed
      {1000, true, 80},  // a pause, not a frame: neither a period nor missed vblanks
      {17, false, 0},    // by sleep
      {17, true, 90},    // after a sleep: no msc to compare with
      {17, true, 91},
  };
  FrameStats stats;
  auto at = Clock::time_point{} + std::chrono::hours(1);
  for (const Step& step : steps) {
    at += milliseconds(step.afterMs);
    countFrame(stats, {step.onVblank, step.msc}, at);
  }
  EXPECT_EQ(stats.frames, 8);
  EXPECT_EQ(stats.onVblank, 7);
  EXPECT_EQ(stats.bySleep, 1);
  EXPECT_EQ(stats.missedVblanks, 2);
  EXPECT_EQ(stats.periods, 6);
  EXPECT_EQ(frameStatsLine(stats),
            "frame stats: 8 frames, 7 on the vblank, 1 by sleep, 2 missed vblanks, "
            "mean period 22.33 ms, longest 50.00 ms");
  EXPECT_EQ(frameStatsLine(FrameStats{}),
            "frame stats: 0 frames, 0 on the vblank, 0 by sleep, 0 missed vblanks, "
            "mean period 0.00 ms, longest 0.00 ms");
}

}  // namespace
