#pragma once

// What the player did during one frame, as one plain value: the key codes typed since the
// last frame, the keys held (or pressed and let go again) since then, and the timer's reading.
// The platform gathers it; the game takes one at each retrace and at each pause of a prompt,
// and every read of the keys and the timer in between answers from it. A recording stores
// these values, a replay gives them back, and network play sends them: the run depends on
// what the player did, not on how often the game looks.

#include <array>
#include <bitset>
#include <cstdint>

// The key queue holds at most this many codes; a frame brings no more than the queue takes.
constexpr int32_t frameInputKeyLimit = 15;
// Key states by PC set-1 scan code.
constexpr int32_t frameInputScanCodes = 128;

struct FrameInput {
  // Key codes in the order typed, oldest first (see display/input.h for the codes). When more
  // came in one frame, the oldest gave way, as they would in the queue.
  std::array<int32_t, frameInputKeyLimit> keys{};
  int32_t keyCount = 0;
  // Keys held at the end of the frame, or pressed during it, so that a short tap is seen.
  std::bitset<frameInputScanCodes> held;
  // The monotonic counter in nanoseconds, read when the frame's input was taken.
  int64_t ticks = 0;
  // The game's window has the keyboard's focus (always true where there is no window).
  bool focused = true;
  bool operator==(const FrameInput&) const = default;
};

// Where the game takes a frame's input: at a retrace it waited for, or at a pause (the line
// editor's polls, the waits for a key, the checks of a long pause, a plain pause).
enum class InputTick : uint8_t { Frame = 0, Poll = 1 };

// Appends a key code; a full list drops its oldest code.
void addFrameKey(FrameInput& input, int32_t code);
