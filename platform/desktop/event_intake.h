#pragma once

// What the window's events bring for the game: key codes for the key queue, the keys pressed
// since the last hand-over (so that a tap shorter than the game's frame is seen), and whether
// the window has the keyboard's focus. Events go in one by one; after each pump of them (and
// at each copy) the hand-over gives the game its codes and key states. Nothing here needs the
// video subsystem: the keyboard's held keys come in as an array, as SDL_GetKeyboardState gives
// them.
// Presenter thread only.

#include <SDL2/SDL_events.h>

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/frame_input.h"

struct EventIntake {
  bool focused = false;
  std::array<uint8_t, frameInputScanCodes> latched{};  // keys pressed since the last hand-over
  std::vector<int32_t> keys;                           // key codes since the last hand-over
};

// What an event asks of the window, beyond the input it carries.
enum class WindowRequest {
  None,
  ToggleFullScreen,  // Alt+Enter
  Maximized,         // the window was maximised: full screen, unless it is already
  Resized,           // the picture's place must be worked out again
  Redraw,            // everything must be shown again
};

// Takes one event. A change of focus releases every key state at once (takes pendingInputLock).
WindowRequest takeEvent(EventIntake& intake, const SDL_Event& event);

// Hands the codes over to the key queue, and (while focused) sets every key state: held in
// `held` (by SDL scan code), held on a game controller, or pressed since the last hand-over.
// The caller holds pendingInputLock.
void handOverInput(EventIntake& intake, std::span<const uint8_t> held);

// Forgets the pressed keys and releases every key state (a switch of full screen, which the
// keys' releases may not reach). The caller holds pendingInputLock.
void forgetPressedKeys(EventIntake& intake);
