// How SDL's keys reach the game: set-1 scan codes for the key states, key codes for the
// queue, and typed text as code page 437.

#include "platform/desktop/sdl_keys.h"

#include <gtest/gtest.h>

#include "input/input.h"
#include "platform/key_codes.h"

namespace {

TEST(SdlKeys, CursorKeysAndKeypadShareTheirScanCodes) {
  struct Case {
    SDL_Scancode key;
    int32_t scanCode;
  };
  const Case cases[] = {
      {SDL_SCANCODE_ESCAPE, scanEscape}, {SDL_SCANCODE_UP, scanUp},
      {SDL_SCANCODE_KP_8, scanUp},       {SDL_SCANCODE_LEFT, scanLeft},
      {SDL_SCANCODE_KP_4, scanLeft},     {SDL_SCANCODE_RIGHT, scanRight},
      {SDL_SCANCODE_KP_6, scanRight},    {SDL_SCANCODE_DOWN, scanDown},
      {SDL_SCANCODE_KP_2, scanDown},     {SDL_SCANCODE_A, 30},
      {SDL_SCANCODE_RETURN, 28},         {SDL_SCANCODE_F12, 88},
      {SDL_SCANCODE_APPLICATION, -1},  // no set-1 code: not a key state
  };
  for (const Case& c : cases) {
    EXPECT_EQ(setOneScanCode(c.key), c.scanCode) << SDL_GetScancodeName(c.key);
  }
}

SDL_Keysym key(SDL_Keycode sym, uint16_t mod = KMOD_NONE) {
  SDL_Keysym k{};
  k.sym = sym;
  k.mod = mod;
  return k;
}

TEST(SdlKeys, KeysWithoutTextQueueTheirCodes) {
  struct Case {
    SDL_Keysym key;
    int32_t code;
    const char* what;
  };
  const Case cases[] = {
      {key(SDLK_UP), 0x48FF, "up"},
      {key(SDLK_LEFT), 0x4BFF, "left"},
      {key(SDLK_RIGHT), 0x4DFF, "right"},
      {key(SDLK_DOWN), 0x50FF, "down"},
      {key(SDLK_HOME), 0x47FF, "Home"},
      {key(SDLK_END), 0x4FFF, "End"},
      {key(SDLK_DELETE), 0x53FF, "Delete"},
      {key(SDLK_KP_8), 0x48FF, "keypad 8 without Num Lock"},
      {key(SDLK_KP_8, KMOD_NUM), 0, "keypad 8 with Num Lock types a digit"},
      {key(SDLK_LEFT, KMOD_LCTRL), extendedKey(0x73), "Ctrl+left"},
      {key(SDLK_F4, KMOD_LALT), closeKeyCode, "Alt+F4 is the close request's code"},
      {key(SDLK_ESCAPE), escapeKey, "Escape"},
      {key(SDLK_RETURN), 13, "Enter"},
      {key(SDLK_KP_ENTER), 13, "keypad Enter"},
      {key(SDLK_BACKSPACE), 8, "Backspace"},
      {key(SDLK_TAB), 9, "Tab"},
      {key(SDLK_c, KMOD_LCTRL), 3, "Ctrl+C"},
      {key(SDLK_a), 0, "a letter arrives as text"},
      {key(SDLK_LSHIFT), 0, "Shift alone"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(keyPressCode(c.key), c.code) << c.what;
  }
}

TEST(SdlKeys, TextBecomesCodePage437) {
  EXPECT_EQ(codePage437Codes("1 -4"), (std::vector<int32_t>{'1', ' ', '-', '4'}));
  // Umlauts and sharp s as the German keyboard types them.
  EXPECT_EQ(codePage437Codes("\xC3\x84\xC3\xB6\xC3\x9F"), (std::vector<int32_t>{0x8E, 0x94, 0xE1}));
  // The box-drawing block and the last code.
  EXPECT_EQ(codePage437Codes("\xE2\x95\x90\xC2\xA0"), (std::vector<int32_t>{0xCD, 0xFF}));
  // Characters outside the code page, broken sequences and control characters are dropped.
  EXPECT_EQ(codePage437Codes("a\xE2\x82\xAC"
                             "b"),
            (std::vector<int32_t>{'a', 'b'}));
  EXPECT_EQ(codePage437Codes("\xC3"), (std::vector<int32_t>{}));
  EXPECT_EQ(codePage437Codes("\xE2\x95"), (std::vector<int32_t>{}));
  EXPECT_EQ(codePage437Codes("\x80x"), (std::vector<int32_t>{'x'}));
  EXPECT_EQ(codePage437Codes("\t\x7F"), (std::vector<int32_t>{}));
}

}  // namespace
