#pragma once

// Keyboard (key queue and key states), pauses, the timer, random numbers and the decimal
// text of an integer.

#include <cstdint>
#include <string>

#include "display/display_error.h"

// Key codes: a character key gives its code page 437 code 1..255; a key without a character
// gives 255 + 256 * its extended code (the PC set-1 scan code for the cursor keys).
constexpr int32_t extendedKey(int32_t code) {
  return 255 + 256 * code;
}
constexpr int32_t closeKeyCode = 0x6BFF;
constexpr int32_t escapeKey = 27;
constexpr int32_t keyQueueSlots = 16;  // holds at most 15 codes

// PC set-1 scan codes the game tests with isKeyDown.
constexpr int32_t scanEscape = 1;
constexpr int32_t scanUp = 72;
constexpr int32_t scanLeft = 75;
constexpr int32_t scanRight = 77;
constexpr int32_t scanDown = 80;

// Presenter side; the caller holds screenLock. A full queue drops its oldest code.
void pushKey(int32_t code);
// Sets one key-state flag of the current screen; the caller holds screenLock.
void setKeyState(int32_t scanCode, bool down);
// Releases all key-state flags of the current screen; the caller holds screenLock.
void clearKeyStates();
// Empties the key queue and clears the key event flag (tests start from a quiet keyboard).
void flushKeys();
// Reads and clears the flag that every push onto the key queue sets. Takes screenLock.
bool takeKeyEvent();

// The oldest queued key as text ("" when none): one character for codes below 256,
// else character 255 followed by the character code >> 8.
std::string readKey();
// -1 while the key is held down, 0 otherwise and for codes outside 0..127.
int32_t isKeyDown(int32_t scanCode);

enum class SleepKind : int32_t { Interruptible = 0, Uninterruptible = 1 };
// ms = -1 waits for a key; ms <= 99 is a plain pause; longer pauses end at a key press
// (checked every 50 ms) unless Uninterruptible. Any other kind: error, no pause.
DisplayError sleepMs(int32_t ms, SleepKind kind = SleepKind::Interruptible);

// Every real pause goes through this; tests may replace it to pause without waiting.
using SleepFunction = void (*)(int32_t ms);
void setSleepFunction(SleepFunction sleep);
void realSleep(int32_t ms);

// Seconds on a monotonic high-resolution counter.
double timerSeconds();
// The counter itself, in nanoseconds; tests may replace it with a clock of their own.
using ClockFunction = int64_t (*)();
void setClockFunction(ClockFunction clock);
int64_t realClock();

// Mersenne Twister with its own seeding from a 32-bit linear congruential sequence.
// A seed of -1.0 stands for the current timerSeconds().
void seedRandom(double seed);
double randomUnit();  // [0, 1)

std::string intToText(int32_t value);
