#include "platform/desktop/sdl_keys.h"

#include "platform/key_codes.h"

namespace {

struct ScanCodePair {
  SDL_Scancode sdl;
  int32_t setOne;
};

// Keys of the main block, keypad and function row, by their set-1 codes.
constexpr ScanCodePair scanCodeTable[] = {
    {SDL_SCANCODE_ESCAPE, 1},
    {SDL_SCANCODE_1, 2},
    {SDL_SCANCODE_2, 3},
    {SDL_SCANCODE_3, 4},
    {SDL_SCANCODE_4, 5},
    {SDL_SCANCODE_5, 6},
    {SDL_SCANCODE_6, 7},
    {SDL_SCANCODE_7, 8},
    {SDL_SCANCODE_8, 9},
    {SDL_SCANCODE_9, 10},
    {SDL_SCANCODE_0, 11},
    {SDL_SCANCODE_MINUS, 12},
    {SDL_SCANCODE_EQUALS, 13},
    {SDL_SCANCODE_BACKSPACE, 14},
    {SDL_SCANCODE_TAB, 15},
    {SDL_SCANCODE_Q, 16},
    {SDL_SCANCODE_W, 17},
    {SDL_SCANCODE_E, 18},
    {SDL_SCANCODE_R, 19},
    {SDL_SCANCODE_T, 20},
    {SDL_SCANCODE_Y, 21},
    {SDL_SCANCODE_U, 22},
    {SDL_SCANCODE_I, 23},
    {SDL_SCANCODE_O, 24},
    {SDL_SCANCODE_P, 25},
    {SDL_SCANCODE_LEFTBRACKET, 26},
    {SDL_SCANCODE_RIGHTBRACKET, 27},
    {SDL_SCANCODE_RETURN, 28},
    {SDL_SCANCODE_KP_ENTER, 28},
    {SDL_SCANCODE_LCTRL, 29},
    {SDL_SCANCODE_RCTRL, 29},
    {SDL_SCANCODE_A, 30},
    {SDL_SCANCODE_S, 31},
    {SDL_SCANCODE_D, 32},
    {SDL_SCANCODE_F, 33},
    {SDL_SCANCODE_G, 34},
    {SDL_SCANCODE_H, 35},
    {SDL_SCANCODE_J, 36},
    {SDL_SCANCODE_K, 37},
    {SDL_SCANCODE_L, 38},
    {SDL_SCANCODE_SEMICOLON, 39},
    {SDL_SCANCODE_APOSTROPHE, 40},
    {SDL_SCANCODE_GRAVE, 41},
    {SDL_SCANCODE_LSHIFT, 42},
    {SDL_SCANCODE_BACKSLASH, 43},
    {SDL_SCANCODE_NONUSBACKSLASH, 86},
    {SDL_SCANCODE_Z, 44},
    {SDL_SCANCODE_X, 45},
    {SDL_SCANCODE_C, 46},
    {SDL_SCANCODE_V, 47},
    {SDL_SCANCODE_B, 48},
    {SDL_SCANCODE_N, 49},
    {SDL_SCANCODE_M, 50},
    {SDL_SCANCODE_COMMA, 51},
    {SDL_SCANCODE_PERIOD, 52},
    {SDL_SCANCODE_SLASH, 53},
    {SDL_SCANCODE_KP_DIVIDE, 53},
    {SDL_SCANCODE_RSHIFT, 54},
    {SDL_SCANCODE_KP_MULTIPLY, 55},
    {SDL_SCANCODE_LALT, 56},
    {SDL_SCANCODE_RALT, 56},
    {SDL_SCANCODE_SPACE, 57},
    {SDL_SCANCODE_CAPSLOCK, 58},
    {SDL_SCANCODE_F1, 59},
    {SDL_SCANCODE_F2, 60},
    {SDL_SCANCODE_F3, 61},
    {SDL_SCANCODE_F4, 62},
    {SDL_SCANCODE_F5, 63},
    {SDL_SCANCODE_F6, 64},
    {SDL_SCANCODE_F7, 65},
    {SDL_SCANCODE_F8, 66},
    {SDL_SCANCODE_F9, 67},
    {SDL_SCANCODE_F10, 68},
    {SDL_SCANCODE_NUMLOCKCLEAR, 69},
    {SDL_SCANCODE_SCROLLLOCK, 70},
    {SDL_SCANCODE_HOME, 71},
    {SDL_SCANCODE_KP_7, 71},
    {SDL_SCANCODE_UP, 72},
    {SDL_SCANCODE_KP_8, 72},
    {SDL_SCANCODE_PAGEUP, 73},
    {SDL_SCANCODE_KP_9, 73},
    {SDL_SCANCODE_KP_MINUS, 74},
    {SDL_SCANCODE_LEFT, 75},
    {SDL_SCANCODE_KP_4, 75},
    {SDL_SCANCODE_KP_5, 76},
    {SDL_SCANCODE_RIGHT, 77},
    {SDL_SCANCODE_KP_6, 77},
    {SDL_SCANCODE_KP_PLUS, 78},
    {SDL_SCANCODE_END, 79},
    {SDL_SCANCODE_KP_1, 79},
    {SDL_SCANCODE_DOWN, 80},
    {SDL_SCANCODE_KP_2, 80},
    {SDL_SCANCODE_PAGEDOWN, 81},
    {SDL_SCANCODE_KP_3, 81},
    {SDL_SCANCODE_INSERT, 82},
    {SDL_SCANCODE_KP_0, 82},
    {SDL_SCANCODE_DELETE, 83},
    {SDL_SCANCODE_KP_PERIOD, 83},
    {SDL_SCANCODE_F11, 87},
    {SDL_SCANCODE_F12, 88},
};

// The keys without a character by SDL's key codes; the keypad's arrows count while Num Lock
// is off (with it on they type digits).
struct NamedKeyPair {
  SDL_Keycode sdl;
  NamedKey key;
};

constexpr NamedKeyPair namedKeys[] = {
    {SDLK_UP, NamedKey::Up},         {SDLK_DOWN, NamedKey::Down},
    {SDLK_LEFT, NamedKey::Left},     {SDLK_RIGHT, NamedKey::Right},
    {SDLK_HOME, NamedKey::Home},     {SDLK_END, NamedKey::End},
    {SDLK_PAGEUP, NamedKey::PageUp}, {SDLK_PAGEDOWN, NamedKey::PageDown},
    {SDLK_INSERT, NamedKey::Insert}, {SDLK_DELETE, NamedKey::Delete},
    {SDLK_KP_8, NamedKey::Up},       {SDLK_KP_2, NamedKey::Down},
    {SDLK_KP_4, NamedKey::Left},     {SDLK_KP_6, NamedKey::Right},
    {SDLK_F1, NamedKey::F1},         {SDLK_F2, NamedKey::F2},
    {SDLK_F3, NamedKey::F3},         {SDLK_F4, NamedKey::F4},
    {SDLK_F5, NamedKey::F5},         {SDLK_F6, NamedKey::F6},
    {SDLK_F7, NamedKey::F7},         {SDLK_F8, NamedKey::F8},
    {SDLK_F9, NamedKey::F9},         {SDLK_F10, NamedKey::F10},
    {SDLK_F11, NamedKey::F11},       {SDLK_F12, NamedKey::F12},
    {SDLK_PAUSE, NamedKey::Pause},
};

struct ControlKeyPair {
  SDL_Keycode sdl;
  ControlKey key;
};

constexpr ControlKeyPair controlKeys[] = {
    {SDLK_ESCAPE, ControlKey::Escape},  {SDLK_RETURN, ControlKey::Enter},
    {SDLK_KP_ENTER, ControlKey::Enter}, {SDLK_BACKSPACE, ControlKey::Backspace},
    {SDLK_TAB, ControlKey::Tab},
};

KeyModifiers modifiersOf(uint16_t mod) {
  return {(mod & KMOD_SHIFT) != 0, (mod & KMOD_CTRL) != 0, (mod & KMOD_ALT) != 0};
}

}  // namespace

int32_t setOneScanCode(SDL_Scancode scancode) {
  for (const auto& pair : scanCodeTable) {
    if (pair.sdl == scancode) {
      return pair.setOne;
    }
  }
  return -1;
}

int32_t keyPressCode(const SDL_Keysym& key) {
  for (const auto& control : controlKeys) {
    if (control.sdl == key.sym) {
      return controlKeyCode(control.key);
    }
  }
  if ((key.mod & KMOD_CTRL) != 0 && key.sym >= SDLK_a && key.sym <= SDLK_z) {
    return ctrlLetterCode(char32_t(key.sym));
  }
  // The keypad's digits give text while Num Lock is on.
  bool keypadDigit = key.sym >= SDLK_KP_1 && key.sym <= SDLK_KP_0;
  if (keypadDigit && (key.mod & KMOD_NUM) != 0) {
    return 0;
  }
  for (const auto& named : namedKeys) {
    if (named.sdl == key.sym) {
      return namedKeyCode(named.key, modifiersOf(key.mod));
    }
  }
  return 0;
}
