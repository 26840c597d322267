// The key queue, the key event flag and the key states, fed as the presenter feeds them.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "display/screen.h"
#include "input/input.h"
#include "platform/pending_input.h"
#include "platform/platform.h"
#include "tests/display/memory_screen.h"

namespace {

void presenterPushes(int32_t code) {
  std::lock_guard lock(pendingInputLock);
  pushKey(code);
}

// What the presenter hands over reaches the game at its next tick.
void tick() {
  takeFrameInput(InputTick::Poll);
}

void pushedAndTicked(int32_t code) {
  presenterPushes(code);
  tick();
}

void presenterSets(int32_t scanCode, bool down) {
  {
    std::lock_guard lock(pendingInputLock);
    setKeyState(scanCode, down);
  }
  tick();
}

class KeyboardTest : public MemoryScreenTest {};

TEST_F(KeyboardTest, FullQueueKeepsTheLastFifteenOldestFirst) {
  for (int32_t code = 'a'; code < 'a' + keyQueueSlots; ++code) {
    pushedAndTicked(code);
  }
  for (int32_t code = 'b'; code < 'a' + keyQueueSlots; ++code) {
    EXPECT_EQ(readKey(), std::string(1, char(code)));
  }
  EXPECT_EQ(readKey(), "");
}

TEST_F(KeyboardTest, QueueWrapsAroundItsSlots) {
  for (int32_t round = 0; round < 3 * keyQueueSlots; ++round) {
    pushedAndTicked('0' + round % 10);
    pushedAndTicked('A' + round % 26);
    EXPECT_EQ(readKey(), std::string(1, char('0' + round % 10)));
    EXPECT_EQ(readKey(), std::string(1, char('A' + round % 26)));
  }
  EXPECT_EQ(readKey(), "");
}

struct KeyTextCase {
  int32_t code;
  std::string text;
};

TEST_F(KeyboardTest, ReadKeyTexts) {
  const KeyTextCase cases[] = {
      {escapeKey, "\x1B"},
      {13, "\r"},
      {'a', "a"},
      {200, "\xC8"},
      {255, "\xFF"},
      {extendedKey(scanUp), "\xFFH"},
      {0x48FF, "\xFFH"},
      {extendedKey(0x53), "\xFFS"},
      {closeKeyCode, "\xFFk"},
  };
  for (const KeyTextCase& c : cases) {
    pushedAndTicked(c.code);
    EXPECT_EQ(readKey(), c.text) << c.code;
    EXPECT_EQ(readKey(), "") << c.code;
  }
}

TEST_F(KeyboardTest, EveryPushSetsTheEventFlagAndTakingAKeyClearsIt) {
  EXPECT_FALSE(takeKeyEvent());
  pushedAndTicked('x');
  EXPECT_TRUE(takeKeyEvent());
  EXPECT_FALSE(takeKeyEvent());
  EXPECT_EQ(readKey(), "x");  // the key stays queued after its event was taken

  pushedAndTicked('y');
  pushedAndTicked('z');
  EXPECT_EQ(readKey(), "y");
  EXPECT_FALSE(takeKeyEvent());

  pushedAndTicked('q');
  flushKeys();
  EXPECT_FALSE(takeKeyEvent());
  EXPECT_EQ(readKey(), "");
}

TEST_F(KeyboardTest, KeyStatesReadMinusOneWhileDown) {
  presenterSets(scanUp, true);
  presenterSets(scanEscape, true);
  EXPECT_EQ(isKeyDown(scanUp), -1);
  EXPECT_EQ(isKeyDown(scanEscape), -1);
  EXPECT_EQ(isKeyDown(scanDown), 0);
  presenterSets(scanUp, false);
  EXPECT_EQ(isKeyDown(scanUp), 0);
  EXPECT_EQ(isKeyDown(scanEscape), -1);
  {
    std::lock_guard lock(pendingInputLock);
    clearKeyStates();
  }
  tick();
  EXPECT_EQ(isKeyDown(scanEscape), 0);
}

TEST_F(KeyboardTest, ScanCodesOutsideTheTableReadAsUp) {
  presenterSets(0, true);
  presenterSets(frameInputScanCodes - 1, true);
  presenterSets(-1, true);
  presenterSets(frameInputScanCodes, true);
  EXPECT_EQ(isKeyDown(0), -1);
  EXPECT_EQ(isKeyDown(frameInputScanCodes - 1), -1);
  EXPECT_EQ(isKeyDown(-1), 0);
  EXPECT_EQ(isKeyDown(frameInputScanCodes), 0);
  EXPECT_EQ(isKeyDown(INT32_MIN), 0);
  EXPECT_EQ(isKeyDown(INT32_MAX), 0);
}

TEST_F(KeyboardTest, KeyStatesChangeOnlyAtATickAndATapIsSeenAtOne) {
  {
    std::lock_guard lock(pendingInputLock);
    setKeyState(scanLeft, true);
  }
  EXPECT_EQ(isKeyDown(scanLeft), 0);  // not yet taken
  tick();
  EXPECT_EQ(isKeyDown(scanLeft), -1);
  {
    std::lock_guard lock(pendingInputLock);
    setKeyState(scanLeft, false);
    setKeyState(scanRight, true);  // a tap between two ticks
    setKeyState(scanRight, false);
  }
  EXPECT_EQ(isKeyDown(scanLeft), -1);
  tick();
  EXPECT_EQ(isKeyDown(scanLeft), 0);
  EXPECT_EQ(isKeyDown(scanRight), -1);
  tick();
  EXPECT_EQ(isKeyDown(scanRight), 0);
}

// The presenter's thread pushes while the game's thread reads: keys may be dropped when the
// reader falls behind, but every key read comes once and in order, and the newest survives.
TEST_F(KeyboardTest, KeysPushedFromAnotherThreadArriveInOrder) {
  constexpr int32_t lastCode = 255;
  std::thread presenter([] {
    for (int32_t code = 1; code <= lastCode; ++code) {
      presenterPushes(code);
    }
  });
  std::vector<int32_t> seen;
  while (seen.empty() || seen.back() != lastCode) {
    std::string key = readKey();
    if (key.empty()) {
      std::this_thread::yield();
      tick();
      continue;
    }
    ASSERT_EQ(key.size(), 1u);
    seen.push_back(static_cast<uint8_t>(key[0]));
  }
  presenter.join();
  // Strictly rising: no key twice, none out of order.
  EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end(), std::greater_equal<>()), seen.end());
  EXPECT_EQ(readKey(), "");
}

// The platform's wait for a key sleeps until a code is pushed: one pushed before it began ends
// it at once, a key state alone does not end it, and its longest time does.
TEST_F(KeyboardTest, TheWaitForAPendingKeyEndsWithACodeOrItsTime) {
  using Clock = std::chrono::steady_clock;
  presenterPushes('a');
  auto start = Clock::now();
  awaitPendingKey(untilKeyArrives);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(1)) << "the code came before the wait";
  tick();
  EXPECT_EQ(readKey(), "a");

  {
    std::lock_guard lock(pendingInputLock);
    setKeyState(scanUp, true);
  }
  start = Clock::now();
  awaitPendingKey(30);
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(30)) << "a key state ends nothing";
  tick();

  std::thread presenter([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    presenterPushes('b');
  });
  awaitPendingKey(untilKeyArrives);  // would sleep for ever without the push
  presenter.join();
  tick();
  EXPECT_EQ(readKey(), "b");
}

}  // namespace
