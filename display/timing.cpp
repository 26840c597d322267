#include <chrono>

#include "display/display_lost.h"
#include "display/input.h"
#include "record/journal.h"
#include "display/screen.h"

// Pauses and the timer. The timer's value passes through the journal, which records it or
// answers in its place.

namespace {

constexpr int32_t waitForKey = -1;
constexpr int32_t longestPlainPause = 99;
constexpr int32_t keyCheckMs = 50;

SleepFunction sleepFunction = realSleep;
ClockFunction clockFunction = realClock;

// Every pause, and so every key poll of the line editor and of the waits for a key, is also
// where the game's thread finds a lost display.
void pause(int32_t ms) {
  if (ms > 0) {
    sleepFunction(ms);
  }
  endIfDisplayLost();
}

// Until the next key press, looking every 50 ms.
void sleepUntilKey() {
  while (!takeKeyEvent()) {
    pause(keyCheckMs);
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

void realSleep(int32_t ms) {
  sleepUnlessDisplayLost(ms);
}

void setSleepFunction(SleepFunction sleep) {
  sleepFunction = sleep;
}

DisplayError sleepMs(int32_t ms, SleepKind kind) {
  switch (kind) {
    case SleepKind::Uninterruptible:
      pause(ms);
      return DisplayError::None;
    case SleepKind::Interruptible:
      if (ms == waitForKey) {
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

int64_t realClock() {
  using Clock = std::chrono::steady_clock;
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
      .count();
}

void setClockFunction(ClockFunction clock) {
  clockFunction = clock;
}

double timerSeconds() {
  const std::chrono::nanoseconds ticks(journalTimer(clockFunction()));
  return std::chrono::duration<double>(ticks).count();
}
