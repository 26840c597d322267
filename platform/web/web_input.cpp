#include <emscripten/em_js.h>
#include <emscripten/html5.h>

#include <algorithm>
#include <array>
#include <bitset>
#include <vector>

#include "platform/frame_input.h"
#include "platform/gamepad_seats.h"
#include "platform/web/web_gamepad.h"
#include "platform/web/web_keys.h"
#include "platform/web/web_platform.h"

// The page's keyboard and gamepads. The browser calls the handlers below between two frames
// (while the game waits for an animation frame or in a pause); they only note what happened,
// and takeWebInput hands it to the game at its next frame.

// clang-format off
EM_JS(void, webToggleFullScreen, (), {
  if (Module['toggleFullScreen']) Module['toggleFullScreen']();
});

// Ends a wait for a key (webAwaitKey) that sleeps now.
EM_JS(void, webWakeKeyWait, (), {
  var wake = Module['tabloWakeKeyWait'];
  if (wake) wake();
});
// clang-format on

namespace {

constexpr int32_t standardUp = 12;
constexpr int32_t standardDown = 13;
constexpr int32_t standardLeft = 14;
constexpr int32_t standardRight = 15;
constexpr int32_t standardBack = 8;
constexpr int32_t standardStickX = 0;
constexpr int32_t standardStickY = 1;
constexpr int32_t gamepadLimit = 4;

struct WebInput {
  std::bitset<frameInputScanCodes> down;     // held now
  std::bitset<frameInputScanCodes> latched;  // pressed since the last frame
  std::vector<int32_t> keys;
  bool focused = true;
  std::array<GamepadSample, gamepadLimit> pads{};
  // Asking the browser for its gamepads once, or listening for one to come, starts its
  // gamepad service, which then polls the devices while the page is shown (about 1% of a
  // core): the page first asks when a player steers a bat, as neither the questions nor the
  // demo take a gamepad.
  bool gamepadsAsked = false;
};

WebInput input;

KeyModifiers modifiersOf(const EmscriptenKeyboardEvent& event) {
  return {event.shiftKey != 0, event.ctrlKey != 0, event.altKey != 0};
}

// Keys the browser would act on itself (scrolling, focus, going back) are kept for the game;
// those with Ctrl or Meta, and the function keys, stay the browser's.
bool keepFromBrowser(const EmscriptenKeyboardEvent& event, int32_t scan) {
  constexpr int32_t firstFunctionKey = 59;  // F1..F10 59..68, F11/F12 87/88
  bool functionKey = (scan >= firstFunctionKey && scan <= firstFunctionKey + 9) || scan >= 87;
  return scan >= 0 && event.ctrlKey == 0 && event.metaKey == 0 && !functionKey;
}

EM_BOOL onKeyDown(int, const EmscriptenKeyboardEvent* event, void*) {
  KeyModifiers modifiers = modifiersOf(*event);
  int32_t scan = webScanCode(event->code);
  if (isFullScreenToggle(event->key, modifiers)) {
    if (event->repeat == 0) {
      webToggleFullScreen();
      input.down.reset();
      input.latched.reset();
    }
    return EM_TRUE;
  }
  if (scan >= 0) {
    input.down.set(scan);
    input.latched.set(scan);
  }
  if (int32_t code = webKeyPressCode(event->key, modifiers); code != 0) {
    input.keys.push_back(code);
    webWakeKeyWait();
  }
  return keepFromBrowser(*event, scan) ? EM_TRUE : EM_FALSE;
}

EM_BOOL onKeyUp(int, const EmscriptenKeyboardEvent* event, void*) {
  int32_t scan = webScanCode(event->code);
  if (scan >= 0) {
    input.down.reset(scan);
  }
  return keepFromBrowser(*event, scan) ? EM_TRUE : EM_FALSE;
}

// A page that loses the keyboard never hears the key-ups: every key counts as let go.
EM_BOOL onFocus(int type, const EmscriptenFocusEvent*, void*) {
  input.focused = type == EMSCRIPTEN_EVENT_FOCUS;
  input.down.reset();
  input.latched.reset();
  return EM_FALSE;
}

GamepadSample sampleOf(const EmscriptenGamepadEvent& pad) {
  auto button = [&](int32_t i) { return i < pad.numButtons && pad.digitalButton[i] != 0; };
  auto axis = [&](int32_t i) { return i < pad.numAxes ? pad.axis[i] : 0.0; };
  return {button(standardUp),   button(standardDown), button(standardLeft), button(standardRight),
          button(standardBack), axis(standardStickX), axis(standardStickY)};
}

// The browser's gamepads sampled now, once they have been asked for (looking at them before
// would start the browser's polling); false without a sample.
bool sampleAskedGamepads() {
  return input.gamepadsAsked && emscripten_sample_gamepad_data() == EMSCRIPTEN_RESULT_SUCCESS;
}

// Asks the page for its gamepads once one has been connected (the browser shows none before
// a button is pressed on it).
void addGamepads(std::bitset<frameInputScanCodes>& held) {
  if (!sampleAskedGamepads()) {
    return;
  }
  int32_t count = std::min(emscripten_get_num_gamepads(), gamepadLimit);
  for (int32_t i = 0; i < count; ++i) {
    EmscriptenGamepadEvent pad{};
    GamepadSample now;
    if (emscripten_get_gamepad_status(i, &pad) == EMSCRIPTEN_RESULT_SUCCESS && pad.connected) {
      now = sampleOf(pad);
    }
    addGamepadSample(now, input.pads[i], padKeysOfSeat(i), held, input.keys);
    input.pads[i] = now;
  }
}

// The strong motor is the low-frequency one, the weak motor the high-frequency one.
// clang-format off
EM_JS(void, vibrateGamepad, (int index, double strong, double weak, int ms), {
  const pads = navigator.getGamepads ? navigator.getGamepads() : [];
  const actuator = pads[index] && pads[index].vibrationActuator;
  if (actuator && actuator.playEffect) {
    actuator.playEffect('dual-rumble', {duration: ms, strongMagnitude: strong,
                                        weakMagnitude: weak}).catch(() => {});
  }
});
// clang-format on

}  // namespace

void rumbleWebGamepads(int32_t heldKey, uint16_t low, uint16_t high, int32_t ms) {
  if (!sampleAskedGamepads()) {
    return;
  }
  constexpr double fullStrength = 65535;
  int32_t count = std::min(emscripten_get_num_gamepads(), gamepadLimit);
  for (int32_t i = 0; i < count; ++i) {
    EmscriptenGamepadEvent pad{};
    if (emscripten_get_gamepad_status(i, &pad) == EMSCRIPTEN_RESULT_SUCCESS && pad.connected &&
        padKeysOfSeat(i).up == heldKey) {
      vibrateGamepad(i, low / fullStrength, high / fullStrength, ms);
    }
  }
}

void startWebInput() {
  input = {};
  const char* page = EMSCRIPTEN_EVENT_TARGET_WINDOW;
  emscripten_set_keydown_callback(page, nullptr, EM_TRUE, onKeyDown);
  emscripten_set_keyup_callback(page, nullptr, EM_TRUE, onKeyUp);
  emscripten_set_focus_callback(page, nullptr, EM_TRUE, onFocus);
  emscripten_set_blur_callback(page, nullptr, EM_TRUE, onFocus);
}

void stopWebInput() {
  const char* page = EMSCRIPTEN_EVENT_TARGET_WINDOW;
  emscripten_set_keydown_callback(page, nullptr, EM_TRUE, nullptr);
  emscripten_set_keyup_callback(page, nullptr, EM_TRUE, nullptr);
  emscripten_set_focus_callback(page, nullptr, EM_TRUE, nullptr);
  emscripten_set_blur_callback(page, nullptr, EM_TRUE, nullptr);
}

bool webKeyCodeWaiting() {
  return !input.keys.empty();
}

void askForWebGamepads() {
  input.gamepadsAsked = true;
}

bool webGamepadsAsked() {
  return input.gamepadsAsked;
}

bool anyWebGamepad() {
  if (!sampleAskedGamepads()) {
    return false;
  }
  int32_t count = std::min(emscripten_get_num_gamepads(), gamepadLimit);
  for (int32_t i = 0; i < count; ++i) {
    EmscriptenGamepadEvent pad{};
    if (emscripten_get_gamepad_status(i, &pad) == EMSCRIPTEN_RESULT_SUCCESS && pad.connected) {
      return true;
    }
  }
  return false;
}

void takeWebInput(FrameInput& frame) {
  std::bitset<frameInputScanCodes> held = input.down | input.latched;
  addGamepads(held);
  addWebTouchKeys(held);
  for (int32_t code : input.keys) {
    addFrameKey(frame, code);
  }
  frame.held = input.focused ? held : std::bitset<frameInputScanCodes>{};
  frame.focused = input.focused;
  input.keys.clear();
  input.latched.reset();
}
