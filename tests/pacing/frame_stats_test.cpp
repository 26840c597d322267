// The frame statistics: frames, periods, missed vblanks and step margins counted from the
// retrace waits, and the line the program writes at its end.

#include "pacing/frame_stats.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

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

TEST(FrameStatsTest, TheLineTellsTheCapAndTheVblanksItLetPass) {
  FrameStats stats;
  const auto at = Clock::time_point{} + std::chrono::hours(1);
  countFrame(stats, {true, 10}, at);
  countFrame(stats, {true, 12}, at + milliseconds(17), 1);  // one vblank let pass: none missed
  countFrame(stats, {true, 15}, at + milliseconds(42), 1);  // one let pass, one missed
  EXPECT_EQ(stats.vblanksLetPass, 2);
  EXPECT_EQ(stats.missedVblanks, 1);
  EXPECT_EQ(frameStatsLine(stats, 60),
            "frame stats: 3 frames, 3 on the vblank, 0 by sleep, 1 missed vblanks, "
            "mean period 21.00 ms, longest 25.00 ms, capped at 60 frames/s, 2 vblanks let pass");
}

TEST(FrameStatsTest, OverTheNetworkTheLineTellsTheDelayAndTheStalls) {
  FrameStats stats;
  const auto at = Clock::time_point{} + std::chrono::hours(1);
  countFrame(stats, {true, 10}, at);
  countFrame(stats, {true, 11}, at + milliseconds(17));
  stats.network = {true, 3, 4, 21.3, 1};
  EXPECT_EQ(frameStatsLine(stats),
            "frame stats: 2 frames, 2 on the vblank, 0 by sleep, 0 missed vblanks, "
            "mean period 17.00 ms, longest 17.00 ms, network: input delay 3 frames, 4 stalled "
            "frames, longest stall 21.30 ms, 1 retrace let pass");
  stats.network.retracesLetPass = 2;
  EXPECT_NE(frameStatsLine(stats, 60).find(", capped at 60 frames/s, 0 vblanks let pass, "
                                           "network: input delay 3 frames"),
            std::string::npos);
  EXPECT_NE(frameStatsLine(stats).find("2 retraces let pass"), std::string::npos);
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
