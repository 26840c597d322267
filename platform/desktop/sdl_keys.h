#pragma once

// How SDL's keyboard reaches the game: PC set-1 scan codes for the key states, and the key
// codes of the key queue (code page 437 characters, 255 + 256 * code for the other keys). Its
// typed text becomes code page 437 through codePage437Codes (platform/key_codes.h).

#include <SDL2/SDL_keyboard.h>

#include <cstdint>

// The set-1 scan code of a key, or -1 for a key without one. Both keys that share a code
// (the cursor block and the keypad's 8, 4, 6, 2 and so on) give the same one.
int32_t setOneScanCode(SDL_Scancode scancode);

// The queued code of a key press that produces no text, or 0 when the key gives a
// character (which arrives as text) or nothing at all.
int32_t keyPressCode(const SDL_Keysym& key);
