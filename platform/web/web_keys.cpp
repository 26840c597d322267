#include "platform/web/web_keys.h"

#include <array>

#include "display/input.h"

namespace {

struct ScanCodeName {
  std::string_view code;
  int32_t setOne;
};

// Keys of the main block, keypad and function row, by their set-1 codes.
constexpr ScanCodeName scanCodeTable[] = {
    {"Escape", 1},
    {"Digit1", 2},
    {"Digit2", 3},
    {"Digit3", 4},
    {"Digit4", 5},
    {"Digit5", 6},
    {"Digit6", 7},
    {"Digit7", 8},
    {"Digit8", 9},
    {"Digit9", 10},
    {"Digit0", 11},
    {"Minus", 12},
    {"Equal", 13},
    {"Backspace", 14},
    {"Tab", 15},
    {"KeyQ", 16},
    {"KeyW", 17},
    {"KeyE", 18},
    {"KeyR", 19},
    {"KeyT", 20},
    {"KeyY", 21},
    {"KeyU", 22},
    {"KeyI", 23},
    {"KeyO", 24},
    {"KeyP", 25},
    {"BracketLeft", 26},
    {"BracketRight", 27},
    {"Enter", 28},
    {"NumpadEnter", 28},
    {"ControlLeft", 29},
    {"ControlRight", 29},
    {"KeyA", 30},
    {"KeyS", 31},
    {"KeyD", 32},
    {"KeyF", 33},
    {"KeyG", 34},
    {"KeyH", 35},
    {"KeyJ", 36},
    {"KeyK", 37},
    {"KeyL", 38},
    {"Semicolon", 39},
    {"Quote", 40},
    {"Backquote", 41},
    {"ShiftLeft", 42},
    {"Backslash", 43},
    {"IntlBackslash", 86},
    {"KeyZ", 44},
    {"KeyX", 45},
    {"KeyC", 46},
    {"KeyV", 47},
    {"KeyB", 48},
    {"KeyN", 49},
    {"KeyM", 50},
    {"Comma", 51},
    {"Period", 52},
    {"Slash", 53},
    {"NumpadDivide", 53},
    {"ShiftRight", 54},
    {"NumpadMultiply", 55},
    {"AltLeft", 56},
    {"AltRight", 56},
    {"Space", 57},
    {"CapsLock", 58},
    {"F1", 59},
    {"F2", 60},
    {"F3", 61},
    {"F4", 62},
    {"F5", 63},
    {"F6", 64},
    {"F7", 65},
    {"F8", 66},
    {"F9", 67},
    {"F10", 68},
    {"NumLock", 69},
    {"ScrollLock", 70},
    {"Home", 71},
    {"Numpad7", 71},
    {"ArrowUp", 72},
    {"Numpad8", 72},
    {"PageUp", 73},
    {"Numpad9", 73},
    {"NumpadSubtract", 74},
    {"ArrowLeft", 75},
    {"Numpad4", 75},
    {"Numpad5", 76},
    {"ArrowRight", 77},
    {"Numpad6", 77},
    {"NumpadAdd", 78},
    {"End", 79},
    {"Numpad1", 79},
    {"ArrowDown", 80},
    {"Numpad2", 80},
    {"PageDown", 81},
    {"Numpad3", 81},
    {"Insert", 82},
    {"Numpad0", 82},
    {"Delete", 83},
    {"NumpadDecimal", 83},
    {"F11", 87},
    {"F12", 88},
};

// Extended codes of the keys without a character: plain, with Shift, with Ctrl, with Alt.
// By KeyboardEvent.key, so that the keypad's keys count as arrows only while Num Lock is off.
struct ExtendedCodes {
  std::string_view key;
  int32_t plain;
  int32_t shift;
  int32_t ctrl;
  int32_t alt;
};

constexpr ExtendedCodes extendedTable[] = {
    {"ArrowUp", 0x48, 0x48, 0x8D, 0x98},   {"ArrowDown", 0x50, 0x50, 0x91, 0xA0},
    {"ArrowLeft", 0x4B, 0x4B, 0x73, 0x9B}, {"ArrowRight", 0x4D, 0x4D, 0x74, 0x9D},
    {"Home", 0x47, 0x47, 0x77, 0x97},      {"End", 0x4F, 0x4F, 0x75, 0x9F},
    {"PageUp", 0x49, 0x49, 0x84, 0x99},    {"PageDown", 0x51, 0x51, 0x76, 0xA1},
    {"Insert", 0x52, 0x52, 0x92, 0xA2},    {"Delete", 0x53, 0x53, 0x93, 0xA3},
    {"F1", 0x3B, 0x54, 0x5E, 0x68},        {"F2", 0x3C, 0x55, 0x5F, 0x69},
    {"F3", 0x3D, 0x56, 0x60, 0x6A},        {"F4", 0x3E, 0x57, 0x61, 0x6B},
    {"F5", 0x3F, 0x58, 0x62, 0x6C},        {"F6", 0x40, 0x59, 0x63, 0x6D},
    {"F7", 0x41, 0x5A, 0x64, 0x6E},        {"F8", 0x42, 0x5B, 0x65, 0x6F},
    {"F9", 0x43, 0x5C, 0x66, 0x70},        {"F10", 0x44, 0x5D, 0x67, 0x71},
    {"F11", 0x85, 0x87, 0x89, 0x8B},       {"F12", 0x86, 0x88, 0x8A, 0x8C},
};

// Control keys that queue their character code although they give no text.
struct ControlKey {
  std::string_view key;
  int32_t code;
};

constexpr ControlKey controlKeys[] = {
    {"Escape", 27},
    {"Enter", 13},
    {"Backspace", 8},
    {"Tab", 9},
};

constexpr int32_t firstPrintable = 0x20;
constexpr int32_t lastAscii = 0x7E;
constexpr int32_t ctrlLetterBase = 'a' - 1;
constexpr char32_t brokenCharacter = 0xFFFD;

// Unicode characters of the code page 437 codes 0x80..0xFF.
constexpr std::array<char32_t, 128> upperHalf = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

constexpr int32_t upperHalfStart = 0x80;

// The one character of a KeyboardEvent.key that names a character ("a", "ä"), or U+FFFD
// for a key name ("Shift", "ArrowUp") or a broken sequence.
char32_t onlyCharacter(std::string_view utf8) {
  if (utf8.empty()) {
    return brokenCharacter;
  }
  auto byte = [&](size_t i) { return static_cast<unsigned char>(utf8[i]); };
  unsigned char lead = byte(0);
  size_t follow = lead < 0x80           ? 0
                  : (lead >> 5) == 0x6  ? 1
                  : (lead >> 4) == 0xE  ? 2
                  : (lead >> 3) == 0x1E ? 3
                                        : 4;
  if (follow == 4 || utf8.size() != follow + 1) {
    return brokenCharacter;
  }
  char32_t c = follow == 0 ? lead : lead & (0x3F >> follow);
  for (size_t i = 1; i <= follow; ++i) {
    if ((byte(i) >> 6) != 0x2) {
      return brokenCharacter;
    }
    c = (c << 6) | (byte(i) & 0x3F);
  }
  return c;
}

int32_t extendedCode(std::string_view key, WebModifiers modifiers) {
  for (const auto& entry : extendedTable) {
    if (entry.key != key) {
      continue;
    }
    int32_t code = modifiers.alt     ? entry.alt
                   : modifiers.ctrl  ? entry.ctrl
                   : modifiers.shift ? entry.shift
                                     : entry.plain;
    return code == 0 ? 0 : extendedKey(code);
  }
  return 0;
}

}  // namespace

int32_t codePage437Code(char32_t c) {
  if (c >= firstPrintable && c <= lastAscii) {
    return static_cast<int32_t>(c);
  }
  for (size_t i = 0; i < upperHalf.size(); ++i) {
    if (upperHalf[i] == c) {
      return upperHalfStart + static_cast<int32_t>(i);
    }
  }
  return 0;
}

int32_t webScanCode(std::string_view code) {
  for (const auto& entry : scanCodeTable) {
    if (entry.code == code) {
      return entry.setOne;
    }
  }
  return -1;
}

int32_t webKeyPressCode(std::string_view key, WebModifiers modifiers) {
  for (const auto& control : controlKeys) {
    if (control.key == key) {
      return control.code;
    }
  }
  char32_t c = onlyCharacter(key);
  if (c == brokenCharacter) {
    return extendedCode(key, modifiers);
  }
  if (!modifiers.ctrl) {
    return codePage437Code(c);
  }
  char32_t lower = c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
  return lower >= 'a' && lower <= 'z' ? static_cast<int32_t>(lower) - ctrlLetterBase : 0;
}

bool isFullScreenToggle(std::string_view key, WebModifiers modifiers) {
  return key == "Enter" && modifiers.alt;
}
