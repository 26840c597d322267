#pragma once

// Game controllers as a second keyboard for play: the D-pad and the left stick hold the key
// states of the controller's seat (platform/gamepad_seats.h; the arrow keys with one player),
// the Back (Select) button is Escape. Controllers may be plugged in and pulled out while the
// game runs. The prompts still need the keyboard.
// Presenter thread only, between the video subsystem's start and its end.

#include <SDL2/SDL_events.h>

#include <array>
#include <cstdint>
#include <vector>

#include "platform/frame_input.h"

// Beyond this distance from the centre (of 32767) the left stick counts as pressed.
constexpr int16_t stickDeadZone = 8000;

// Opens SDL's game controllers; closeGamepads closes them again, and does nothing when they
// were not opened.
void openGamepads();
void closeGamepads();
// True while at least one controller is open.
bool gamepadsOpen();

// Takes a controller event: controllers come and go; a press of a mapped button is latched in
// `latched` (by scan code) so that a short tap is seen, and Back queues Escape's code in `keys`.
// False for any other event.
bool takeGamepadEvent(const SDL_Event& event, std::array<uint8_t, frameInputScanCodes>& latched,
                      std::vector<int32_t>& keys);

// Sets in `down` (by scan code) the keys that the controllers hold now.
void addGamepadKeyStates(std::array<uint8_t, frameInputScanCodes>& down);

// Rumbles every controller whose seat's up is `heldKey`: the low- and high-frequency motors at
// `low` and `high` for `ms`. A controller without motors is left alone.
void rumbleGamepads(int32_t heldKey, uint16_t low, uint16_t high, uint32_t ms);
