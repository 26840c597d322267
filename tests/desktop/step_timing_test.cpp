// When the frame's step begins: the vblank clock's prediction from the told vblank times, and
// the step margin that follows what the steps needed.

#include "platform/desktop/step_timing.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

constexpr int64_t ms = 1'000'000;
constexpr int64_t us = 1'000;
constexpr int64_t period = 16'666'667;  // 60 Hz

// --- The vblank clock. --------------------------------------------------------------------

TEST(VblankClockTest, ATimeToldInMicrosecondsIsUsedWhenItCanBeOnTheSteadyClock) {
  struct Case {
    uint64_t ustUs;
    int64_t seenNs;
    int64_t expected;
    const char* what;
  };
  const int64_t seen = 5'000 * ms;
  const Case cases[] = {
      {4'999'900, seen, 4'999'900 * us, "told 0.1 ms before it was seen"},
      {5'000'000, seen, seen, "told as seen"},
      {5'000'001, seen, seen, "told after it was seen: another clock"},
      {3'900'000, seen, seen, "more than a second old: another clock"},
      {0, seen, seen, "no time told"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vblankTimeFromUst(c.ustUs, c.seenNs), c.expected) << c.what;
  }
}

TEST(VblankClockTest, PredictsNothingBeforeAVblankAndNothingForOneAlreadyTold) {
  VblankClock clock;
  resetVblankClock(clock, period);
  EXPECT_FALSE(predictVblank(clock, 1).has_value());
  noteVblank(clock, 100, 1000 * ms);
  EXPECT_FALSE(predictVblank(clock, 100).has_value());
  EXPECT_FALSE(predictVblank(clock, 99).has_value());
  EXPECT_EQ(predictVblank(clock, 101), 1000 * ms + period);
  EXPECT_EQ(predictVblank(clock, 102), 1000 * ms + 2 * period);

  // Without a nominal period, the vblanks tell it once eight periods have passed.
  resetVblankClock(clock, 0);
  noteVblank(clock, 7, 20 * ms);
  noteVblank(clock, 9, 40 * ms);
  noteVblank(clock, 10, 50 * ms);
  noteVblank(clock, 12, 70 * ms);
  noteVblank(clock, 14, 90 * ms);
  EXPECT_FALSE(predictVblank(clock, 15).has_value());
  noteVblank(clock, 15, 100 * ms);
  EXPECT_EQ(predictVblank(clock, 16), 110 * ms);
}

// A server whose vblank timer fires up to a millisecond late, at random (as Xvfb's does): the
// prediction leans to the earliest times, so a vblank seldom comes before it, and never by
// much; the last time told plus a period would be off by up to a millisecond either way.
TEST(VblankClockTest, LeansToTheEarliestTimesOfALateFiringTimer) {
  VblankClock clock;
  resetVblankClock(clock, period);
  const int64_t start = 10'000 * ms;
  uint32_t random = 12345;
  int64_t earliestError = 0;
  int64_t latestError = 0;
  int64_t errorSum = 0;
  int64_t before = 0;  // vblanks that came before they were predicted
  const uint64_t predicted = 540;
  for (uint64_t msc = 1; msc <= 60 + predicted; ++msc) {
    random = random * 1103515245 + 12345;
    const int64_t late = int64_t(random >> 8) % (1 * ms);
    const int64_t came = start + int64_t(msc) * period + late;
    if (msc > 60) {
      const int64_t error = came - *predictVblank(clock, msc);
      earliestError = std::min(earliestError, error);
      latestError = std::max(latestError, error);
      errorSum += error;
      before += error < 0 ? 1 : 0;
    }
    noteVblank(clock, msc, came);
  }
  EXPECT_GE(earliestError, -400 * us);
  EXPECT_LE(latestError, 1100 * us);
  EXPECT_GT(errorSum / int64_t(predicted), 250 * us) << "leans to the earliest, not the mean";
  EXPECT_LT(before, int64_t(predicted) / 6) << "the last time told and a period: half of them";
  EXPECT_NEAR(double(clock.periodNs), double(period), double(20 * us));
}

TEST(VblankClockTest, TheClockFollowsARateOtherThanTheNominalOne) {
  VblankClock clock;
  resetVblankClock(clock, period);  // told 60 Hz, running at 75 Hz
  const int64_t actual = 13'333'333;
  for (uint64_t msc = 1; msc <= 200; ++msc) {
    noteVblank(clock, msc, int64_t(msc) * actual);
  }
  EXPECT_NEAR(double(clock.periodNs), double(actual), double(10 * us));
  EXPECT_NEAR(double(*predictVblank(clock, 201)), double(201 * actual), double(100 * us));
}

TEST(VblankClockTest, AfterAGapTheNextVblankIsTakenAsItCame) {
  VblankClock clock;
  resetVblankClock(clock, period);
  for (uint64_t msc = 1; msc <= 10; ++msc) {
    noteVblank(clock, msc, int64_t(msc) * period);
  }
  // A minimised window: no vblanks for a second, and the next at a new phase.
  const int64_t came = 70 * period + 5 * ms;
  noteVblank(clock, 70, came);
  EXPECT_EQ(predictVblank(clock, 71), came + clock.periodNs);
  EXPECT_NEAR(double(clock.periodNs), double(period), double(us));
}

// --- The step margin. ---------------------------------------------------------------------

// Notes `count` steps of one need; the late ones among them.
int64_t noteSteps(StepMargin& margin, int32_t count, int64_t need) {
  int64_t late = 0;
  for (int32_t i = 0; i < count; ++i) {
    late += noteStepNeed(margin, need) ? 1 : 0;
  }
  return late;
}

TEST(StepMarginTest, StartsAtFourMillisecondsAndThenFollowsTheNeedsWithASafety) {
  StepMargin margin;
  EXPECT_EQ(margin.marginNs, 4 * ms);
  noteSteps(margin, stepNeedsBeforeFollowing - 1, 1100 * us);
  EXPECT_EQ(margin.marginNs, 4 * ms) << "too few steps measured yet";
  noteSteps(margin, 1, 1100 * us);
  EXPECT_EQ(margin.marginNs, 2100 * us);
  EXPECT_EQ(margin.lateSteps, 0);
}

TEST(StepMarginTest, KeepsWithinItsBounds) {
  struct Case {
    int64_t need;
    int64_t expected;
  };
  const Case cases[] = {
      {0, leastStepMarginNs},         // a step that needs nothing still gets the least
      {200 * us, leastStepMarginNs},  //
      {3 * ms, 4 * ms},               //
      {7500 * us, mostStepMarginNs},  // never more than half a frame's worth
      {-2 * ms, leastStepMarginNs},   // a vblank seen long after it was predicted
  };
  for (const Case& c : cases) {
    StepMargin margin;
    noteSteps(margin, stepNeedWindow, c.need);
    EXPECT_EQ(margin.marginNs, c.expected) << c.need;
  }
}

TEST(StepMarginTest, TheMostOfTheLatestStepsCountsAndOlderOnesAreForgotten) {
  StepMargin margin;
  noteSteps(margin, stepNeedWindow, 1 * ms);
  EXPECT_FALSE(noteStepNeed(margin, 1900 * us));  // one slow step, within the margin
  EXPECT_EQ(margin.marginNs, 2900 * us);
  noteSteps(margin, stepNeedWindow - 1, 1 * ms);
  EXPECT_EQ(margin.marginNs, 2900 * us) << "still within the window";
  noteSteps(margin, 1, 1 * ms);
  EXPECT_EQ(margin.marginNs, 2 * ms) << "out of the window";
}

TEST(StepMarginTest, ALateStepIsCountedAndLiftsTheMarginForAWhile) {
  StepMargin margin;
  noteSteps(margin, stepNeedWindow, 500 * us);
  ASSERT_EQ(margin.marginNs, leastStepMarginNs);
  EXPECT_TRUE(noteStepNeed(margin, leastStepMarginNs + 300 * us));
  EXPECT_EQ(margin.lateSteps, 1);
  EXPECT_EQ(margin.marginNs, leastStepMarginNs + lateStepLiftNs);
  EXPECT_FALSE(noteStepNeed(margin, 500 * us)) << "within the lifted margin";
  EXPECT_EQ(margin.marginNs, leastStepMarginNs + lateStepLiftNs - lateLiftFadePerStepNs);

  // Once the late step has left the window, the lift fades back down to what the steps need.
  noteSteps(margin, 2 * stepNeedWindow, 500 * us);
  EXPECT_LT(margin.marginNs, leastStepMarginNs + lateStepLiftNs - stepNeedWindow * 4 * us);
  noteSteps(margin, int32_t(lateStepLiftNs / lateLiftFadePerStepNs), 500 * us);
  EXPECT_EQ(margin.marginNs, leastStepMarginNs);
  EXPECT_EQ(margin.lateSteps, 1);
}

}  // namespace
