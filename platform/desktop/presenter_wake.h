#pragma once

// How the presenter thread sleeps: until its next deadline, until one of the descriptors it
// watches (the display connections) has input, or until another thread rouses it. One sleep
// serves every reason to wake, so the thread wakes no more often than there is work.

#include <chrono>
#include <span>

struct WakeSignal {
  int fd = -1;  // an eventfd: a write rouses the sleeper
};

// False when the signal cannot be made.
bool openWakeSignal(WakeSignal& signal);
void closeWakeSignal(WakeSignal& signal);

// Any thread: ends the presenter's current sleep, or its next one if it is not asleep.
void rouse(const WakeSignal& signal);

struct WatchedInput {
  int fd = -1;  // ignored when negative
  bool ready = false;
};

// Sleeps until rouse(), input on one of `inputs` (each marked ready or not) or `deadline`.
// A rousing is used up by the sleep it ends.
void sleepUntil(const WakeSignal& signal, std::span<WatchedInput> inputs,
                std::chrono::steady_clock::time_point deadline);
