#pragma once

// How the browser's keyboard reaches the game: KeyboardEvent.code (the physical key) gives the
// PC set-1 scan code of the key states, KeyboardEvent.key (what the key means under the
// player's layout) the key code of the key queue: code page 437 characters, 255 + 256 * code
// for the keys without one. The same codes as the desktop's keyboard.

#include <cstdint>
#include <string_view>

#include "platform/key_codes.h"

// The set-1 scan code of the physical key named by KeyboardEvent.code, or -1 for a key
// without one. Keys that share a code (the cursor block and the keypad's 8, 4, 6, 2 and so
// on) give the same one.
int32_t webScanCode(std::string_view code);

// The queued code of a key press: its character's code page 437 code, a control key's code
// (Escape, Enter, Backspace, Tab, Ctrl + letter) or an extended code; 0 for a key that gives
// nothing (a modifier, a character outside code page 437, a dead key).
int32_t webKeyPressCode(std::string_view key, KeyModifiers modifiers);

// Alt+Enter switches between full screen and the page; the game never sees it.
bool isFullScreenToggle(std::string_view key, KeyModifiers modifiers);
