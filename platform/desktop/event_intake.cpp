#include "platform/desktop/event_intake.h"

#include <mutex>

#include "platform/desktop/sdl_gamepad.h"
#include "platform/desktop/sdl_keys.h"
#include "platform/key_codes.h"
#include "platform/pending_input.h"

namespace {

void noteKeyDown(EventIntake& intake, const SDL_KeyboardEvent& key) {
  int32_t scan = setOneScanCode(key.keysym.scancode);
  if (scan >= 0) {
    intake.latched[scan] = 1;
  }
  int32_t code = keyPressCode(key.keysym);
  if (code != 0) {
    intake.keys.push_back(code);
  }
}

WindowRequest takeKeyDown(EventIntake& intake, const SDL_KeyboardEvent& key) {
  bool altEnter = (key.keysym.sym == SDLK_RETURN || key.keysym.sym == SDLK_KP_ENTER) &&
                  (key.keysym.mod & KMOD_ALT) != 0;
  if (!altEnter) {
    noteKeyDown(intake, key);
    return WindowRequest::None;
  }
  return key.repeat == 0 ? WindowRequest::ToggleFullScreen : WindowRequest::None;
}

WindowRequest takeWindowEvent(EventIntake& intake, const SDL_WindowEvent& event) {
  switch (event.event) {
    case SDL_WINDOWEVENT_CLOSE:
      intake.keys.push_back(closeKeyCode);
      return WindowRequest::None;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
    case SDL_WINDOWEVENT_FOCUS_LOST: {
      intake.focused = event.event == SDL_WINDOWEVENT_FOCUS_GAINED;
      intake.latched.fill(0);
      std::lock_guard lock(pendingInputLock);
      clearKeyStates();
      setInputFocus(intake.focused);  // a game pauses when its window loses the keyboard
      return WindowRequest::None;
    }
    case SDL_WINDOWEVENT_MAXIMIZED:
      return WindowRequest::Maximized;
    case SDL_WINDOWEVENT_SIZE_CHANGED:
      return WindowRequest::Resized;
    case SDL_WINDOWEVENT_EXPOSED:
      return WindowRequest::Redraw;
    default:
      return WindowRequest::None;
  }
}

}  // namespace

WindowRequest takeEvent(EventIntake& intake, const SDL_Event& event) {
  switch (event.type) {
    case SDL_KEYDOWN:
      return takeKeyDown(intake, event.key);
    case SDL_TEXTINPUT:
      for (int32_t code : codePage437Codes(event.text.text)) {
        intake.keys.push_back(code);
      }
      return WindowRequest::None;
    case SDL_WINDOWEVENT:
      return takeWindowEvent(intake, event.window);
    case SDL_RENDER_TARGETS_RESET:
    case SDL_RENDER_DEVICE_RESET:
      return WindowRequest::Redraw;
    default:
      takeGamepadEvent(event, intake.latched, intake.keys);
      return WindowRequest::None;
  }
}

void handOverInput(EventIntake& intake, std::span<const uint8_t> held) {
  for (int32_t code : intake.keys) {
    pushKey(code);
  }
  intake.keys.clear();
  if (!intake.focused) {
    return;
  }
  std::array<uint8_t, frameInputScanCodes> down = intake.latched;
  for (size_t sdl = 0; sdl < held.size(); ++sdl) {
    int32_t scan = held[sdl] ? setOneScanCode(SDL_Scancode(sdl)) : -1;
    if (scan >= 0) {
      down[scan] = 1;
    }
  }
  addGamepadKeyStates(down);
  for (int32_t scan = 0; scan < frameInputScanCodes; ++scan) {
    setKeyState(scan, down[scan] != 0);
  }
  intake.latched.fill(0);
}

void forgetPressedKeys(EventIntake& intake) {
  clearKeyStates();
  intake.latched.fill(0);
}
