#include <chrono>

#include "input/input.h"
#include "input/input_tick.h"
#include "platform/display_lost.h"
#include "platform/platform.h"

// Pauses and the timer. Every pause goes through the platform and ends with a Poll tick; the
// timer answers from the last tick's clock reading, less the time play was paused.

namespace {

constexpr int32_t longestPlainPause = 99;
constexpr int32_t keyCheckMs = 50;

struct InputClock {
  bool set = false;
  int64_t ticks = 0;
  int64_t paused = 0;
};

InputClock inputClock;

// Every pause, and so every key poll of the line editor and of the waits for a key, is also
// where the game's thread finds a lost display, and where it takes the player's input.
void pause(int32_t ms) {
  if (ms > 0) {
    platform().pause(ms);
  }
  endIfDisplayLost();
  takeFrameInput(InputTick::Poll);
}

// Until the next key press: the platform sleeps until a key code comes, then the tick takes
// it (a tick may also bring none, where a platform cannot tell and only looks again).
void sleepUntilKey() {
  while (!takeKeyEvent()) {
    awaitKeyForTick();
    endIfDisplayLost();
    takeFrameInput(InputTick::Poll);
  }
}

// A long pause that a key press ends at the next 50 ms check; a key in the last 50 ms does
// not shorten it.
void sleepUnlessKey(int32_t ms) {
  while (ms > keyCheckMs) {
    if (takeKeyEvent()) {
      return;
    }
    pause(keyCheckMs);
    ms -= keyCheckMs;
  }
  pause(ms);
}

}  // namespace

DisplayError sleepMs(int32_t ms, SleepKind kind) {
  switch (kind) {
    case SleepKind::Uninterruptible:
      pause(ms);
      return DisplayError::None;
    case SleepKind::Interruptible:
      if (ms == waitForKeyMs) {
        sleepUntilKey();
      } else if (ms <= longestPlainPause) {
        pause(ms);
      } else {
        sleepUnlessKey(ms);
      }
      return DisplayError::None;
  }
  return DisplayError::IllegalFunctionCall;
}

void applyInputClock(int64_t ticks) {
  inputClock.ticks = ticks;
  inputClock.set = true;
}

void addPausedTime(int64_t nanoseconds) {
  inputClock.paused += nanoseconds;
}

double timerSeconds() {
  if (!inputClock.set) {
    takeFrameInput(InputTick::Poll);
  }
  const std::chrono::nanoseconds ticks(inputClock.ticks - inputClock.paused);
  return std::chrono::duration<double>(ticks).count();
}
