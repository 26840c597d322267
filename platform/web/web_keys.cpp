#include "platform/web/web_keys.h"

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

// The keys without a character, by KeyboardEvent.key, so that the keypad's keys count as
// arrows only while Num Lock is off.
struct NamedKeyName {
  std::string_view key;
  NamedKey named;
};

constexpr NamedKeyName namedKeys[] = {
    {"ArrowUp", NamedKey::Up},     {"ArrowDown", NamedKey::Down},
    {"ArrowLeft", NamedKey::Left}, {"ArrowRight", NamedKey::Right},
    {"Home", NamedKey::Home},      {"End", NamedKey::End},
    {"PageUp", NamedKey::PageUp},  {"PageDown", NamedKey::PageDown},
    {"Insert", NamedKey::Insert},  {"Delete", NamedKey::Delete},
    {"F1", NamedKey::F1},          {"F2", NamedKey::F2},
    {"F3", NamedKey::F3},          {"F4", NamedKey::F4},
    {"F5", NamedKey::F5},          {"F6", NamedKey::F6},
    {"F7", NamedKey::F7},          {"F8", NamedKey::F8},
    {"F9", NamedKey::F9},          {"F10", NamedKey::F10},
    {"F11", NamedKey::F11},        {"F12", NamedKey::F12},
    {"Pause", NamedKey::Pause},
};

struct ControlKeyName {
  std::string_view key;
  ControlKey control;
};

constexpr ControlKeyName controlKeys[] = {
    {"Escape", ControlKey::Escape},
    {"Enter", ControlKey::Enter},
    {"Backspace", ControlKey::Backspace},
    {"Tab", ControlKey::Tab},
};

// The one character of a KeyboardEvent.key that names a character ("a", "ä"), or
// brokenCodePoint for a key name ("Shift", "ArrowUp") or a broken sequence.
char32_t onlyCharacter(std::string_view utf8) {
  if (utf8.empty()) {
    return brokenCodePoint;
  }
  size_t at = 0;
  char32_t c = nextCodePoint(utf8, at);
  return at == utf8.size() ? c : brokenCodePoint;
}

int32_t namedKeyPressCode(std::string_view key, KeyModifiers modifiers) {
  for (const auto& entry : namedKeys) {
    if (entry.key == key) {
      return namedKeyCode(entry.named, modifiers);
    }
  }
  return 0;
}

}  // namespace

int32_t webScanCode(std::string_view code) {
  for (const auto& entry : scanCodeTable) {
    if (entry.code == code) {
      return entry.setOne;
    }
  }
  return -1;
}

int32_t webKeyPressCode(std::string_view key, KeyModifiers modifiers) {
  for (const auto& control : controlKeys) {
    if (control.key == key) {
      return controlKeyCode(control.control);
    }
  }
  char32_t c = onlyCharacter(key);
  if (c == brokenCodePoint) {
    return namedKeyPressCode(key, modifiers);
  }
  return modifiers.ctrl ? ctrlLetterCode(c) : codePage437Code(c);
}

bool isFullScreenToggle(std::string_view key, KeyModifiers modifiers) {
  return key == "Enter" && modifiers.alt;
}
