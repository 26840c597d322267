// The page's keys and gamepads as the game sees them: the same scan codes and key codes as
// the desktop's keyboard, from the browser's KeyboardEvent.code and .key.

#include <gtest/gtest.h>

#include <string>

#include "platform/web/web_gamepad.h"
#include "platform/web/web_keys.h"

namespace {

struct ScanCase {
  const char* code;
  int32_t scan;
};

TEST(WebKeys, PhysicalKeysGiveTheirSetOneScanCodes) {
  const ScanCase cases[] = {
      {"Escape", 1},
      {"Digit1", 2},
      {"Digit0", 11},
      {"KeyQ", 16},
      {"KeyA", 30},
      {"KeyZ", 44},
      {"Enter", 28},
      {"NumpadEnter", 28},
      {"ControlRight", 29},
      {"ShiftLeft", 42},
      {"IntlBackslash", 86},
      {"Space", 57},
      {"F1", 59},
      {"F10", 68},
      {"F11", 87},
      {"F12", 88},
      {"ArrowUp", 72},
      {"Numpad8", 72},
      {"ArrowLeft", 75},
      {"Numpad4", 75},
      {"ArrowRight", 77},
      {"ArrowDown", 80},
      {"Numpad2", 80},
      {"Delete", 83},
      {"NumpadDecimal", 83},
      {"MetaLeft", -1},
      {"", -1},
      {"keya", -1},
  };
  for (const ScanCase& c : cases) {
    EXPECT_EQ(webScanCode(c.code), c.scan) << c.code;
  }
}

struct PressCase {
  const char* key;
  KeyModifiers modifiers;
  int32_t code;
};

TEST(WebKeys, KeyPressesQueueTheDesktopsCodes) {
  constexpr KeyModifiers none{};
  constexpr KeyModifiers shift{true, false, false};
  constexpr KeyModifiers ctrl{false, true, false};
  constexpr KeyModifiers alt{false, false, true};
  const PressCase cases[] = {
      {"a", none, 'a'},
      {"A", shift, 'A'},
      {"1", none, '1'},
      {" ", none, ' '},
      {"~", none, '~'},
      {"\xC3\xA4", none, 0x84},   // ä
      {"\xC3\x9F", none, 0xE1},   // ß
      {"\xE2\x82\xAC", none, 0},  // € is not in code page 437
      {"Escape", none, 27},
      {"Enter", none, 13},
      {"Backspace", none, 8},
      {"Tab", shift, 9},
      {"c", ctrl, 3},
      {"Z", ctrl, 26},
      {"1", ctrl, 0},
      {"ArrowUp", none, 0x48FF},
      {"ArrowUp", ctrl, 0x8DFF},
      {"ArrowLeft", alt, 0x9BFF},
      {"Home", none, 0x47FF},
      {"F1", none, 0x3BFF},
      {"F1", shift, 0x54FF},
      {"F1", alt, 0x68FF},
      {"F11", none, 0x85FF},
      {"F12", ctrl, 0x8AFF},
      {"Pause", none, 0x45FF},
      {"Shift", shift, 0},
      {"Dead", none, 0},
      {"Unidentified", none, 0},
      {"\xC3", none, 0},  // a broken sequence
  };
  for (const PressCase& c : cases) {
    EXPECT_EQ(webKeyPressCode(c.key, c.modifiers), c.code) << c.key;
  }
}

TEST(WebKeys, OnlyAltEnterTogglesFullScreen) {
  EXPECT_TRUE(isFullScreenToggle("Enter", {false, false, true}));
  EXPECT_FALSE(isFullScreenToggle("Enter", {}));
  EXPECT_FALSE(isFullScreenToggle("a", {false, false, true}));
}

TEST(WebGamepad, PadAndStickHoldTheArrowsAndBackIsEscape) {
  std::bitset<128> held;
  std::vector<int32_t> keys;
  GamepadSample pad;
  pad.up = true;
  pad.stickX = 0.5;  // past the dead zone: right
  pad.stickY = 0.2;  // inside it: neither up nor down
  addGamepadSample(pad, {}, arrowPadKeys, held, keys);
  EXPECT_TRUE(held.test(72));
  EXPECT_TRUE(held.test(77));
  EXPECT_FALSE(held.test(80));
  EXPECT_FALSE(held.test(75));
  EXPECT_TRUE(keys.empty());

  GamepadSample back;
  back.back = true;
  addGamepadSample(back, {}, arrowPadKeys, held, keys);
  addGamepadSample(back, back, arrowPadKeys, held, keys);  // still held: no second Escape
  EXPECT_TRUE(held.test(1));
  EXPECT_EQ(keys, std::vector<int32_t>{27});
}

TEST(WebGamepad, APadHoldsTheKeysOfItsSeat) {
  constexpr PadKeys letterKeys{0x11, 0x1F, 0x1E, 0x20};  // W, S, A, D
  std::bitset<128> held;
  std::vector<int32_t> keys;
  GamepadSample pad;
  pad.down = true;
  pad.stickX = -1;
  addGamepadSample(pad, {}, letterKeys, held, keys);
  EXPECT_TRUE(held.test(0x1F));
  EXPECT_TRUE(held.test(0x1E));
  EXPECT_FALSE(held.test(80)) << "not the arrows";
  EXPECT_FALSE(held.test(75));
  EXPECT_EQ(held.count(), 2U);
}

}  // namespace
