// The retrace wait on a back end that reports the vblank: the presenter's copy follows the
// retrace and comes before the wait returns, one copy per wait; stopped vblanks make the
// waits sleep, never hang, and the frame statistics count each wait the way it ended.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <thread>

#include "display/draw.h"
#include "display/screen.h"
#include "input/input.h"
#include "pacing/frame_pacing.h"
#include "pacing/frame_stats.h"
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

// The game's frame: a wait, then a 1 ms pause, then the step. A wait that returns a margin
// ahead sleeps through the pause too, so that the game wakes once a frame, and the pause then
// returns at once; the frames stay on the vblank.
TEST_F(VblankRetraceTest, AWaitReturningAheadSleepsThroughTheFramesPause) {
  tellMemoryVblankTimes(true);
  ASSERT_NO_FATAL_FAILURE(drawFrames(10));  // the clock learns the period
  auto timedPause = [](int32_t ms) {
    const auto start = Clock::now();
    sleepMs(ms);
    return Clock::now() - start;
  };
  const FrameStats before = programFrameStats();
  constexpr int32_t frames = 60;
  int32_t pausesSlept = 0;
  for (int32_t frame = 0; frame < frames; ++frame) {
    drawRow(firstRow + frame);
    ASSERT_EQ(waitRetrace(), DisplayError::None);
    if (timedPause(1) >= std::chrono::microseconds(500)) {
      ++pausesSlept;
    }
  }
  const FrameStats& after = programFrameStats();
  EXPECT_EQ(after.onVblank - before.onVblank, frames);
  // The first pause teaches the waits its length; a busy machine may make a wait miss its time
  // now and then and return at the vblank, and the pause after it sleeps in full.
  EXPECT_LE(pausesSlept, frames / 4);

  // A pause as long as the margin or longer is not the frame's: the wait before it slept 1 ms
  // of it, and the wait after it sleeps through none of the next pause.
  ASSERT_EQ(waitRetrace(), DisplayError::None);
  EXPECT_GE(timedPause(20), milliseconds(18));
  ASSERT_EQ(waitRetrace(), DisplayError::None);
  EXPECT_GE(timedPause(1), std::chrono::microseconds(900));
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

}  // namespace
