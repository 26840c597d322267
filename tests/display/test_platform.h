#pragma once

// A test's own platform record: the headless one (the screen in memory, nothing typed), with
// the pause and the clock a test gives in place of its own, and its retraces counted; and a
// quiet keyboard to start from. (Functions only, so that a test may include this beside the
// presenter's header.)

#include <cstdint>

// Puts in force the headless platform with `pause`, and `clock` when one is given. `pause` is
// also the wait for a key, given its longest time (untilKeyArrives for none).
void useTestPlatform(void (*pause)(int32_t), int64_t (*clock)() = nullptr);
// Puts the headless platform with real pauses in force.
void useStartPlatform();

// Retraces passed on the test platform since the program started.
int64_t testRetraces();

// Empties the pending input (keys, key states, focus regained), the key queue and the key
// states the game reads, and clears the key event flag: a test starts from a quiet keyboard.
void flushKeys();
