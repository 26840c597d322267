#pragma once

// Gamepads as a second keyboard for play, as on the desktop: the D-pad and the left stick
// hold the keys of the gamepad's seat (the arrow keys with one player), the Back (Select)
// button is Escape. The browser's standard mapping numbers the buttons and axes, and its
// gamepad index, which a gamepad keeps while connected, is its seat; the page is asked at
// every frame.

#include <array>
#include <bitset>
#include <cstdint>
#include <vector>

#include "platform/gamepad_seats.h"

// What one gamepad shows at a frame, in the standard mapping's terms.
struct GamepadSample {
  bool up = false;
  bool down = false;
  bool left = false;
  bool right = false;
  bool back = false;
  double stickX = 0;  // -1 (left) .. 1 (right)
  double stickY = 0;  // -1 (up) .. 1 (down)
};

// Beyond this share of the way from the centre the left stick counts as pressed (the
// desktop's 8000 of 32767).
constexpr double gamepadStickDeadZone = 8000.0 / 32767.0;

// Sets in `held` (by scan code) the keys of `seat` that the sample holds; a press of Back that
// `before` did not hold queues Escape's code in `keys`.
void addGamepadSample(const GamepadSample& now, const GamepadSample& before, const PadKeys& seat,
                      std::bitset<128>& held, std::vector<int32_t>& keys);
