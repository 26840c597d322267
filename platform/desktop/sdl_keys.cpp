#include "platform/desktop/sdl_keys.h"

#include <array>

#include "display/input.h"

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

// Extended codes of the keys without a character: plain, with Shift, with Ctrl, with Alt.
// 0 where the PC keyboard gives none.
struct ExtendedCodes {
  SDL_Keycode key;
  int32_t plain;
  int32_t shift;
  int32_t ctrl;
  int32_t alt;
};

constexpr ExtendedCodes extendedTable[] = {
    {SDLK_UP, 0x48, 0x48, 0x8D, 0x98},     {SDLK_DOWN, 0x50, 0x50, 0x91, 0xA0},
    {SDLK_LEFT, 0x4B, 0x4B, 0x73, 0x9B},   {SDLK_RIGHT, 0x4D, 0x4D, 0x74, 0x9D},
    {SDLK_HOME, 0x47, 0x47, 0x77, 0x97},   {SDLK_END, 0x4F, 0x4F, 0x75, 0x9F},
    {SDLK_PAGEUP, 0x49, 0x49, 0x84, 0x99}, {SDLK_PAGEDOWN, 0x51, 0x51, 0x76, 0xA1},
    {SDLK_INSERT, 0x52, 0x52, 0x92, 0xA2}, {SDLK_DELETE, 0x53, 0x53, 0x93, 0xA3},
    {SDLK_KP_8, 0x48, 0x48, 0x8D, 0x98},   {SDLK_KP_2, 0x50, 0x50, 0x91, 0xA0},
    {SDLK_KP_4, 0x4B, 0x4B, 0x73, 0x9B},   {SDLK_KP_6, 0x4D, 0x4D, 0x74, 0x9D},
    {SDLK_F1, 0x3B, 0x54, 0x5E, 0x68},     {SDLK_F2, 0x3C, 0x55, 0x5F, 0x69},
    {SDLK_F3, 0x3D, 0x56, 0x60, 0x6A},     {SDLK_F4, 0x3E, 0x57, 0x61, 0x6B},
    {SDLK_F5, 0x3F, 0x58, 0x62, 0x6C},     {SDLK_F6, 0x40, 0x59, 0x63, 0x6D},
    {SDLK_F7, 0x41, 0x5A, 0x64, 0x6E},     {SDLK_F8, 0x42, 0x5B, 0x65, 0x6F},
    {SDLK_F9, 0x43, 0x5C, 0x66, 0x70},     {SDLK_F10, 0x44, 0x5D, 0x67, 0x71},
    {SDLK_F11, 0x85, 0x87, 0x89, 0x8B},    {SDLK_F12, 0x86, 0x88, 0x8A, 0x8C},
    {SDLK_PAUSE, 0x45, 0x45, 0x45, 0x45},
};

// Control keys that queue their character code although they give no text.
struct ControlKey {
  SDL_Keycode key;
  int32_t code;
};

constexpr ControlKey controlKeys[] = {
    {SDLK_ESCAPE, 27}, {SDLK_RETURN, 13}, {SDLK_KP_ENTER, 13}, {SDLK_BACKSPACE, 8}, {SDLK_TAB, 9},
};

constexpr int32_t firstPrintable = 0x20;
constexpr int32_t lastAscii = 0x7E;
constexpr int32_t ctrlLetterBase = 'a' - 1;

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

// Decodes one UTF-8 sequence at `at`, moving past it; U+FFFD for a broken one.
char32_t nextCodePoint(std::string_view text, size_t& at) {
  constexpr char32_t broken = 0xFFFD;
  auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(at++);
  int32_t follow = lead < 0x80           ? 0
                   : (lead >> 5) == 0x6  ? 1
                   : (lead >> 4) == 0xE  ? 2
                   : (lead >> 3) == 0x1E ? 3
                                         : -1;
  if (follow < 0) {
    return broken;
  }
  char32_t c = follow == 0 ? lead : lead & (0x3F >> follow);
  for (int32_t i = 0; i < follow; ++i) {
    if (at >= text.size() || (byte(at) >> 6) != 0x2) {
      return broken;
    }
    c = (c << 6) | (byte(at++) & 0x3F);
  }
  return c;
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
    if (control.key == key.sym) {
      return control.code;
    }
  }
  if ((key.mod & KMOD_CTRL) != 0 && key.sym >= SDLK_a && key.sym <= SDLK_z) {
    return key.sym - ctrlLetterBase;
  }
  // The keypad's digits give text while Num Lock is on.
  bool keypadDigit = key.sym >= SDLK_KP_1 && key.sym <= SDLK_KP_0;
  if (keypadDigit && (key.mod & KMOD_NUM) != 0) {
    return 0;
  }
  for (const auto& entry : extendedTable) {
    if (entry.key != key.sym) {
      continue;
    }
    int32_t code = (key.mod & KMOD_ALT)     ? entry.alt
                   : (key.mod & KMOD_CTRL)  ? entry.ctrl
                   : (key.mod & KMOD_SHIFT) ? entry.shift
                                            : entry.plain;
    return code == 0 ? 0 : extendedKey(code);
  }
  return 0;
}

std::vector<int32_t> codePage437Codes(std::string_view utf8) {
  std::vector<int32_t> codes;
  size_t at = 0;
  while (at < utf8.size()) {
    int32_t code = codePage437Code(nextCodePoint(utf8, at));
    if (code != 0) {
      codes.push_back(code);
    }
  }
  return codes;
}
