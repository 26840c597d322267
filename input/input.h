#pragma once

// Keyboard (key queue and key states), pauses, the timer, the controllers' rumble, random
// numbers and the decimal text of an integer.

#include <cstdint>
#include <string>

#include "display/display_error.h"
#include "platform/frame_input.h"
#include "platform/key_codes.h"

// The key queue (codes in platform/key_codes.h).
constexpr int32_t keyQueueSlots = 16;  // holds at most 15 codes

// The game's keys and timer are taken once per tick: at the end of every waitRetrace (a
// Frame tick) and of every pause of sleepMs (a Poll tick). A tick takes what the player did
// since the last one (the platform's input, platform/pending_input.h on the desktop), has the
// journal record it or replace it by the recorded one, and applies it: its key codes go onto the
// key queue, its key states become what isKeyDown answers and its clock reading what timerSeconds
// answers until the next tick. The reads below look at nothing else, so how often the game reads
// does not change a recording.
void takeFrameInput(InputTick tick);

// What the journal makes of a tick's live input: the same when it records, the recorded one
// when it replays. nullptr (the start) takes the live input as it is. A journal that replaces
// the live input (a replay) has the waits for a key go on at once: the player's keys would not
// end them, the next recorded tick does.
using InputJournal = FrameInput (*)(const FrameInput& live, InputTick tick);
void setInputJournal(InputJournal journal, bool replacesLiveInput = false);

// Reads and clears the flag that every key a tick brings sets.
bool takeKeyEvent();

// The oldest queued key as text ("" when none): one character for codes below 256,
// else character 255 followed by the character code >> 8.
std::string readKey();
// -1 while the key is held down, 0 otherwise and for codes outside 0..127.
int32_t isKeyDown(int32_t scanCode);

enum class SleepKind : int32_t { Interruptible = 0, Uninterruptible = 1 };
// The length of sleepMs that waits for a key.
constexpr int32_t waitForKeyMs = -1;
// ms = -1 waits for a key; ms <= 99 is a plain pause; longer pauses end at a key press
// (checked every 50 ms) unless Uninterruptible. Any other kind: error, no pause. Every pause
// goes through the platform's pause hook (the wait for a key through its awaitKey hook, as
// often as it returns without one) and ends with a Poll tick.
DisplayError sleepMs(int32_t ms, SleepKind kind = SleepKind::Interruptible);

// Seconds on the platform's monotonic clock as the last tick read it, less the time play was
// paused. Read before any tick, it takes one.
double timerSeconds();

// Pausing play: once allowed (the game, not the demo), P, p or the Pause key, or the window
// losing the keyboard's focus, pauses play at the next Frame tick: the game's thread stays in
// Poll ticks, each after the platform's wait for a key, until P or the Pause key is pressed
// again or Escape is typed (which stays queued, to end the run). While paused nothing new is
// drawn and the timer stands still.
void allowPause(bool allowed);
bool playPaused();

// A short rumble of the game controllers that steer with `heldKey` (a scan code), through the
// platform's rumble hook where it has one; nothing once switched off. It changes nothing that
// the game reads or that a recording holds.
void rumbleControllers(int32_t heldKey, uint16_t low, uint16_t high, int32_t ms);
void setRumble(bool on);

// Mersenne Twister with its own seeding from a 32-bit linear congruential sequence.
// A seed of -1.0 stands for the current timerSeconds().
void seedRandom(double seed);
double randomUnit();  // [0, 1)

std::string intToText(int32_t value);
