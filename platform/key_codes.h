#pragma once

// The key queue's codes and the key states' scan codes as every platform's keyboard gives
// them: code page 437 characters, the control keys' character codes, Ctrl + letter, and the
// PC's extended codes of the keys without a character. A platform maps its own names of the
// keys to these; the codes themselves are kept here once.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

// Key codes: a character key gives its code page 437 code 1..255; a key without a character
// gives 255 + 256 * its extended code (the PC set-1 scan code for the cursor keys).
constexpr int32_t extendedKey(int32_t code) {
  return 255 + 256 * code;
}
constexpr int32_t closeKeyCode = 0x6BFF;
constexpr int32_t escapeKey = 27;
// The Pause key has no character; it gives this extended code.
constexpr int32_t pauseKeyCode = extendedKey(0x45);

// PC set-1 scan codes the game tests with isKeyDown.
constexpr int32_t scanEscape = 1;
constexpr int32_t scanUp = 72;
constexpr int32_t scanLeft = 75;
constexpr int32_t scanRight = 77;
constexpr int32_t scanDown = 80;

// What a broken or missing UTF-8 sequence decodes to.
constexpr char32_t brokenCodePoint = 0xFFFD;

// The code page 437 code of a Unicode character, 0 where it has none (control characters too).
int32_t codePage437Code(char32_t c);
// Decodes one UTF-8 sequence at `at`, moving past it; brokenCodePoint for a broken one.
char32_t nextCodePoint(std::string_view text, size_t& at);
// Code page 437 codes of the characters of a UTF-8 text; characters outside it are dropped.
std::vector<int32_t> codePage437Codes(std::string_view utf8);

// The control keys that queue a character code although they give no text.
enum class ControlKey : uint8_t { Escape, Enter, Backspace, Tab };
int32_t controlKeyCode(ControlKey key);
// Ctrl held with a letter (either case) gives its place in the alphabet, 1..26; 0 for any other
// character.
int32_t ctrlLetterCode(char32_t letter);

// The keys without a character that queue an extended code.
enum class NamedKey : uint8_t {
  Up,
  Down,
  Left,
  Right,
  Home,
  End,
  PageUp,
  PageDown,
  Insert,
  Delete,
  F1,
  F2,
  F3,
  F4,
  F5,
  F6,
  F7,
  F8,
  F9,
  F10,
  F11,
  F12,
  Pause,
};

// Modifier keys held with a key press.
struct KeyModifiers {
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
};

// The queued code of a named key with the modifiers held: Alt wins over Ctrl, Ctrl over Shift.
int32_t namedKeyCode(NamedKey key, KeyModifiers modifiers);
