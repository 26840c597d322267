#include "pacing/frame_pacing.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::duration;
using std::chrono::duration_cast;

Clock::duration ms(double value) {
  return duration_cast<Clock::duration>(duration<double, std::milli>(value));
}

struct PacedRun {
  int frames = 0;
  double firstMs = -1;
  double lastMs = 0;
  std::vector<int> vblanksPerFrame;  // vblanks from one frame to the next
};

// A display whose vblanks come every periodMs, with the cap in force, for `vblanks` vblanks.
PacedRun runDisplay(double cap, double periodMs, int vblanks) {
  FramePacing pacing;
  pacing.framesPerSecond = cap;
  PacedRun run;
  const Clock::time_point start{};
  int sinceFrame = 0;
  for (int v = 1; v <= vblanks; ++v) {
    ++sinceFrame;
    double atMs = v * periodMs;
    if (retraceBeginsFrame(pacing, start + ms(atMs), ms(periodMs))) {
      if (run.frames > 0) {
        run.vblanksPerFrame.push_back(sinceFrame);
      }
      ++run.frames;
      run.firstMs = run.firstMs < 0 ? atMs : run.firstMs;
      run.lastMs = atMs;
      sinceFrame = 0;
    }
  }
  return run;
}

double framesPerSecond(const PacedRun& run) {
  return (run.frames - 1) / ((run.lastMs - run.firstMs) / 1000.0);
}

struct DisplayCase {
  double cap;
  double periodMs;
  double expectedRate;  // frames per second over a long run
};

// Failure messages name the case instead of dumping its bytes.
void PrintTo(const DisplayCase& c, std::ostream* out) {
  *out << "cap " << c.cap << ", period " << c.periodMs << " ms";
}

class FramePacingTest : public ::testing::TestWithParam<DisplayCase> {};

// Ten minutes of vblanks: the mean rate is the cap (or the display's own, when slower), with
// no drift, and every frame starts on a vblank at most one vblank apart from the schedule.
TEST_P(FramePacingTest, HoldsTheCapOnAverageWithoutDrift) {
  const DisplayCase& c = GetParam();
  const int vblanks = int(600'000 / c.periodMs);
  PacedRun run = runDisplay(c.cap, c.periodMs, vblanks);
  EXPECT_NEAR(framesPerSecond(run), c.expectedRate, 0.01);
  const double frameMs = 1000.0 / c.expectedRate;
  for (int gap : run.vblanksPerFrame) {
    EXPECT_GE(gap * c.periodMs, frameMs - c.periodMs - 1e-6);
    EXPECT_LE(gap * c.periodMs, frameMs + c.periodMs + 1e-6);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Displays, FramePacingTest,
    ::testing::Values(DisplayCase{60, 1000.0 / 144, 60}, DisplayCase{60, 1000.0 / 120, 60},
                      DisplayCase{60, 1000.0 / 240, 60}, DisplayCase{60, 1000.0 / 60, 60},
                      DisplayCase{60, 1000.0 / 50, 50}, DisplayCase{30, 1000.0 / 60, 30},
                      DisplayCase{0, 1000.0 / 144, 144}));

TEST(FramePacing, A120HzDisplayGivesEverySecondVblank) {
  PacedRun run = runDisplay(60, 1000.0 / 120, 1200);
  for (int gap : run.vblanksPerFrame) {
    EXPECT_EQ(gap, 2);
  }
}

TEST(FramePacing, AfterAPauseTheScheduleStartsAnewInsteadOfHurrying) {
  FramePacing pacing;
  pacing.framesPerSecond = 60;
  const Clock::time_point start{};
  const Clock::duration period = ms(1000.0 / 144);
  ASSERT_TRUE(retraceBeginsFrame(pacing, start, period));
  // A second at a prompt: the frame after it begins at once, and the next one a frame later,
  // not on every vblank until the lost second is made up.
  Clock::time_point back = start + ms(1000);
  EXPECT_TRUE(retraceBeginsFrame(pacing, back, period));
  EXPECT_FALSE(retraceBeginsFrame(pacing, back + period, period));
  EXPECT_FALSE(retraceBeginsFrame(pacing, back + ms(8), period));
  EXPECT_TRUE(retraceBeginsFrame(pacing, back + ms(14), period));
}

TEST(FramePacing, ASleepingWaitSleepsUntilTheFrameIsDue) {
  FramePacing pacing;
  pacing.framesPerSecond = 50;
  const Clock::time_point start{};
  EXPECT_EQ(timeUntilFrameDue(pacing, start), Clock::duration::zero()) << "not started";
  ASSERT_TRUE(retraceBeginsFrame(pacing, start, Clock::duration::zero()));
  EXPECT_EQ(timeUntilFrameDue(pacing, start + ms(5)), ms(15));
  EXPECT_EQ(timeUntilFrameDue(pacing, start + ms(25)), Clock::duration::zero());
  FramePacing uncapped;
  EXPECT_EQ(timeUntilFrameDue(uncapped, start), Clock::duration::zero());
}

}  // namespace
