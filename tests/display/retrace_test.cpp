// The retrace wait on a back end that reports the vblank: the presenter's copy follows the
// retrace and comes before the wait returns, one copy per wait; stopped vblanks make the
// waits sleep, never hang. Also the frame statistics counted from the waits.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <thread>

#include "display/draw.h"
#include "display/frame_stats.h"
#include "display/screen.h"
#include "platform/desktop/retrace_gate.h"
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
    tellMemoryVblankTimes(false);
    usePlatform(memoryVblankPlatform);
    ASSERT_EQ(setScreenMode(18, 32, 0, fullScreenFlag, 0), DisplayError::None);
    ASSERT_EQ(waitRetrace(), DisplayError::None);  // takes the cleared screen's rows
  }
  void TearDown() override {
    stopMemoryVblanks(false);
    tellMemoryVblankTimes(false);
    closeScreen();
    useHeadlessPlatform();
  }

  // Draws a row and waits, `count` times; each copy must hold the row drawn before its wait.
  void drawFrames(int32_t count, std::chrono::milliseconds step = milliseconds(0)) {
    for (int32_t frame = 0; frame < count; ++frame) {
      const size_t copiesBefore = memoryVblankCopies().size();
      drawRow(firstRow + frame % 200);
      std::this_thread::sleep_for(step);
      ASSERT_EQ(waitRetrace(), DisplayError::None);
      const auto copies = memoryVblankCopies();
      ASSERT_EQ(copies.size(), copiesBefore + 1) << "frame " << frame;
      EXPECT_EQ(copies.back(), std::vector<int32_t>{firstRow + frame % 200}) << "frame " << frame;
    }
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

// Told when each vblank came, the waits return a margin before the next one, with the copy of
// the frame drawn before each wait taken all the same.
TEST_F(VblankRetraceTest, ToldTheVblankTimesTheWaitsReturnAMarginAheadOfTheNextVblank) {
  tellMemoryVblankTimes(true);
  ASSERT_NO_FATAL_FAILURE(drawFrames(10));  // the clock learns the period
  const FrameStats before = programFrameStats();
  ASSERT_NO_FATAL_FAILURE(drawFrames(60));
  const FrameStats& after = programFrameStats();
  EXPECT_EQ(after.onVblank - before.onVblank, 60);
  // A busy machine may make a wait miss its time now and then, and return at the vblank.
  EXPECT_GE(after.lateStarts - before.lateStarts, 40);
  const double meanMarginMs = (after.stepMarginSumMs - before.stepMarginSumMs) /
                              double(after.lateStarts - before.lateStarts);
  EXPECT_GE(meanMarginMs, 1.5);
  EXPECT_LE(meanMarginMs, 8.0);
  EXPECT_NE(frameStatsLine(after).find(", step margin "), std::string::npos);
}

// A step longer than any margin misses the vblank it was begun for: it is counted, the next
// wait is answered by the vblank after, and the frames go on being copied whole.
TEST_F(VblankRetraceTest, AStepThatBeganLateAndMissedItsVblankIsCounted) {
  tellMemoryVblankTimes(true);
  ASSERT_NO_FATAL_FAILURE(drawFrames(40));
  const FrameStats before = programFrameStats();
  ASSERT_NO_FATAL_FAILURE(drawFrames(5, milliseconds(12)));
  const FrameStats& after = programFrameStats();
  EXPECT_GE(after.lateSteps - before.lateSteps, 1);
  EXPECT_GE(after.missedVblanks - before.missedVblanks, after.lateSteps - before.lateSteps);
  EXPECT_EQ(after.onVblank - before.onVblank, 5);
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

// The gate on its own, the test's thread playing the presenter whenever a wait rouses it.
RetraceGate* gateUnderTest = nullptr;
std::function<void(RetraceGate&)> presenterWhenRoused;
void rouseTestPresenter() {
  presenterWhenRoused(*gateUnderTest);
}

// The presenter answers with vblank `msc`, told as having come just now.
void answerNow(RetraceGate& gate, uint64_t msc) {
  ASSERT_TRUE(retraceWanted(gate, msc, steadyClockNs()));
  answerRetrace(gate, msc);
}

class RetraceGateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gateUnderTest = &gate;
    openGate(gate, 16'666'667);
  }
  // A first wait, answered by vblank 1 at once: it returns a margin before vblank 2 and the
  // presenter watches on.
  RetraceWait firstFrame() {
    presenterWhenRoused = [](RetraceGate& g) { answerNow(g, 1); };
    RetraceWait wait = awaitRetrace(gate, retracePatience, rouseTestPresenter);
    noteWatching(gate);
    return wait;
  }
  RetraceGate gate;
};

TEST_F(RetraceGateTest, AWaitAnsweredAtOnceReturnsAMarginBeforeTheNextVblank) {
  const auto start = Clock::now();
  RetraceWait wait = firstFrame();
  EXPECT_TRUE(wait.onVblank);
  EXPECT_EQ(wait.msc, 1u);
  EXPECT_EQ(wait.stepMarginNs, initialStepMarginNs);
  EXPECT_FALSE(wait.lateStep);
  // Vblank 2 is predicted a period after vblank 1, and the wait returned 4 ms before it.
  EXPECT_GE(Clock::now() - start, milliseconds(12));
  EXPECT_EQ(gate.state, RetraceState::Watching);
}

TEST_F(RetraceGateTest, AStepDoneJustAfterItsVblankGoesOutWithThatVblank) {
  struct Case {
    int64_t graceNs;
    bool inGrace;
  };
  for (const Case c : {Case{1'000'000'000, true}, Case{0, false}}) {
    openGate(gate, 16'666'667);
    gate.graceNs = c.graceNs;
    firstFrame();
    // Vblank 2 comes before the step is done: no wait is asked yet.
    EXPECT_FALSE(retraceWanted(gate, 2, steadyClockNs()));
    std::optional<uint64_t> answeredLate;
    bool watchAsked = false;
    presenterWhenRoused = [&](RetraceGate& g) {
      answeredLate = retraceAskedLate(g);
      watchAsked = retraceAskedUnwatched(g);
      if (answeredLate.has_value()) {
        answerRetrace(g, *answeredLate);
      } else {
        noteWatching(g);
        answerNow(g, 3);
      }
    };
    std::this_thread::sleep_for(milliseconds(2));
    RetraceWait wait = awaitRetrace(gate, retracePatience, rouseTestPresenter);
    EXPECT_TRUE(wait.lateStep) << c.inGrace;
    EXPECT_EQ(answeredLate.has_value(), c.inGrace);
    EXPECT_EQ(watchAsked, !c.inGrace);
    EXPECT_EQ(wait.msc, c.inGrace ? 2u : 3u) << "the vblank it was begun for, or the next";
    EXPECT_GT(wait.stepMarginNs, 0) << "the next step begins late again";
    EXPECT_EQ(gate.margin.lateSteps, 1);
  }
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

TEST(FrameStatsTest, WaitsThatReturnedAheadOfTheVblankTellTheirMeanMarginAndTheLateSteps) {
  FrameStats stats;
  auto at = Clock::time_point{} + std::chrono::hours(1);
  const RetraceWait waits[] = {
      {true, 10, 0, false},  // at the vblank: no margin
      {true, 11, 2'000'000, false},
      {true, 12, 3'000'000, false},
      {true, 14, 2'500'000, true},  // the step before it missed vblank 13
  };
  for (const RetraceWait& wait : waits) {
    at += milliseconds(17);
    countFrame(stats, wait, at);
  }
  EXPECT_EQ(stats.lateStarts, 3);
  EXPECT_EQ(stats.lateSteps, 1);
  EXPECT_EQ(stats.missedVblanks, 1);
  EXPECT_EQ(frameStatsLine(stats, 60),
            "frame stats: 4 frames, 4 on the vblank, 0 by sleep, 1 missed vblanks, "
            "mean period 17.00 ms, longest 17.00 ms, step margin 2.50 ms, 1 late step, "
            "capped at 60 frames/s, 0 vblanks let pass");
}

}  // namespace
