// Pauses in all their forms, seen through the sleep seam: which pieces they sleep, and when
// a key press ends them.

#include <gtest/gtest.h>

#include <vector>

#include "input/input.h"
#include "platform/pending_input.h"
#include "tests/display/memory_screen.h"
#include "tests/display/test_platform.h"

namespace {

std::vector<int32_t> pauses;
// A key arrives during the pause with this 1-based number; 0 for none.
size_t keyDuringPause = 0;

void recordPause(int32_t ms) {
  pauses.push_back(ms);
  if (pauses.size() == keyDuringPause) {
    std::lock_guard lock(pendingInputLock);
    pushKey('x');
  }
}

class TimingTest : public MemoryScreenTest {
 protected:
  void SetUp() override {
    MemoryScreenTest::SetUp();
    pauses.clear();
    keyDuringPause = 0;
    useTestPlatform(recordPause);
  }
};

std::vector<int32_t> fifties(size_t count) {
  return std::vector<int32_t>(count, 50);
}

TEST_F(TimingTest, PausesAndTheirPieces) {
  struct Case {
    int32_t ms;
    SleepKind kind;
    size_t keyDuring;
    std::vector<int32_t> pieces;
    const char* what;
  };
  std::vector<int32_t> longPause = fifties(20);
  std::vector<int32_t> cutPause = fifties(3);
  const Case cases[] = {
      {1, SleepKind::Interruptible, 0, {1}, "the frame pause"},
      {0, SleepKind::Interruptible, 0, {}, "nothing"},
      {-5, SleepKind::Interruptible, 0, {}, "nothing for a negative time"},
      {99, SleepKind::Interruptible, 1, {99}, "short pauses ignore keys"},
      {1000, SleepKind::Interruptible, 0, longPause, "a second in 50 ms pieces"},
      {1000, SleepKind::Interruptible, 3, cutPause, "ended at the check after a key"},
      {1000, SleepKind::Interruptible, 19, longPause, "a key in the last 50 ms"},
      {120, SleepKind::Interruptible, 0, {50, 50, 20}, "the rest after the pieces"},
      {-1, SleepKind::Interruptible, 4, {-1, -1, -1, -1}, "a wait for a key until one comes"},
      {1000, SleepKind::Uninterruptible, 1, {1000}, "keys do not end it"},
      {500, SleepKind::Uninterruptible, 0, {500}, "the closing pause"},
  };
  for (const Case& c : cases) {
    pauses.clear();
    keyDuringPause = c.keyDuring;
    flushKeys();
    EXPECT_EQ(sleepMs(c.ms, c.kind), DisplayError::None) << c.what;
    EXPECT_EQ(pauses, c.pieces) << c.what;
  }
}

TEST_F(TimingTest, TheKeyThatEndsAPauseStaysQueuedButItsFlagIsTaken) {
  keyDuringPause = 2;
  sleepMs(-1);
  EXPECT_FALSE(takeKeyEvent());
  EXPECT_EQ(readKey(), "x");
}

TEST_F(TimingTest, AnyOtherKindOfPauseIsRefused) {
  EXPECT_EQ(sleepMs(10, static_cast<SleepKind>(7)), DisplayError::IllegalFunctionCall);
  EXPECT_TRUE(pauses.empty());
}

TEST(Timer, RunsForwardInSeconds) {
  sleepMs(0);
  double before = timerSeconds();
  sleepMs(5);
  double after = timerSeconds();
  EXPECT_GE(after - before, 0.004);
  EXPECT_LT(after - before, 60.0);
}

}  // namespace
