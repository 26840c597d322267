// Pausing play: P, p, the Pause key or a lost focus at a frame hold the game's thread in
// polls, with the timer standing still, until P, the Pause key or Escape; only a game pauses.

#include <gtest/gtest.h>

#include <vector>

#include "display/screen.h"
#include "input/input.h"
#include "platform/pending_input.h"
#include "platform/platform.h"
#include "tests/display/test_platform.h"

namespace {

int64_t clockNs = 0;
int64_t theClock() {
  return clockNs;
}

// Each pause moves the clock on by its length, each wait for a key by 10 ms; the player's key
// comes at pause `keyAt`.
struct PausePlayer {
  int32_t keyAt = 0;
  int32_t key = 'p';
  std::vector<bool> pausedAtPause;
};
PausePlayer player;

constexpr int32_t keyWaitMs = 10;

void pauseAndPlay(int32_t ms) {
  clockNs += int64_t(ms == untilKeyArrives ? keyWaitMs : ms) * 1000000;
  player.pausedAtPause.push_back(playPaused());
  if (int32_t(player.pausedAtPause.size()) == player.keyAt) {
    std::lock_guard lock(pendingInputLock);
    pushKey(player.key);
  }
}

void type(int32_t code) {
  std::lock_guard lock(pendingInputLock);
  pushKey(code);
}

class PauseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clockNs = 7000000000;
    player = PausePlayer{};
    useTestPlatform(pauseAndPlay, theClock);
    flushKeys();
    takeFrameInput(InputTick::Frame);
  }
  void TearDown() override {
    allowPause(false);
    {
      std::lock_guard lock(pendingInputLock);
      setInputFocus(true);
    }
    useStartPlatform();
    flushKeys();
  }
};

TEST_F(PauseTest, PAndThePauseKeyHoldPlayAndTheTimerUntilPressedAgain) {
  for (int32_t key : {int32_t('p'), int32_t('P'), pauseKeyCode}) {
    allowPause(true);
    player = PausePlayer{50, key, {}};
    const double before = timerSeconds();
    type(key);
    clockNs += 16000000;
    takeFrameInput(InputTick::Frame);  // returns only once play resumes
    EXPECT_EQ(player.pausedAtPause.size(), 50u) << key;
    EXPECT_TRUE(player.pausedAtPause.back()) << key;
    EXPECT_FALSE(playPaused()) << key;
    // The frame that paused counts, the half second of the pause does not.
    EXPECT_DOUBLE_EQ(timerSeconds() - before, 0.016) << key;
    clockNs += 16000000;
    takeFrameInput(InputTick::Frame);
    EXPECT_DOUBLE_EQ(timerSeconds() - before, 0.032) << key;
  }
}

TEST_F(PauseTest, LosingTheFocusPausesAndEscapeEndsThePauseAndStaysQueued) {
  allowPause(true);
  player = PausePlayer{20, escapeKey, {}};
  {
    std::lock_guard lock(pendingInputLock);
    setInputFocus(false);
  }
  takeFrameInput(InputTick::Frame);
  EXPECT_EQ(player.pausedAtPause.size(), 20u);
  EXPECT_EQ(readKey(), "\x1b");
  // Still without focus: no second pause until the focus comes back and goes again.
  takeFrameInput(InputTick::Frame);
  EXPECT_EQ(player.pausedAtPause.size(), 20u);
}

TEST_F(PauseTest, TheDemoAndThePromptsNeverPause) {
  allowPause(false);
  type('p');
  {
    std::lock_guard lock(pendingInputLock);
    setInputFocus(false);
  }
  takeFrameInput(InputTick::Frame);
  EXPECT_TRUE(player.pausedAtPause.empty());
  EXPECT_EQ(readKey(), "p");  // an ordinary key to the game
}

TEST_F(PauseTest, APAtAPollPausesAtTheNextFrame) {
  allowPause(true);
  player = PausePlayer{3, 'p', {}};
  type('p');
  sleepMs(25);  // the poll takes the P; play goes on to the frame
  EXPECT_EQ(player.pausedAtPause, std::vector<bool>{false});
  takeFrameInput(InputTick::Frame);
  EXPECT_EQ(player.pausedAtPause, (std::vector<bool>{false, true, true}));
}

}  // namespace
