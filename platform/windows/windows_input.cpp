#include <xinput.h>

#include <array>
#include <bitset>
#include <chrono>
#include <cstdlib>
#include <vector>

#include "platform/frame_input.h"
#include "platform/gamepad_seats.h"
#include "platform/key_codes.h"
#include "platform/pending_input.h"
#include "platform/windows/windows_parts.h"

// The keyboard from the window's key messages, and the XInput controllers. A key message
// carries the key's set-1 scan code in its bits 16 to 23 (the cursor block and the keypad
// share theirs, as on the PC keyboard); a key held or pressed since the last frame counts as
// held at that frame. The typed characters come from WM_CHAR in code page 437, the control
// keys and the keys without a character from the key messages.

namespace {

constexpr int32_t scanCodeShift = 16;
constexpr LPARAM scanCodeMask = 0xFF;
constexpr LPARAM previouslyDownFlag = LPARAM(1) << 30;
constexpr WCHAR firstTextCharacter = 0x20;
constexpr WCHAR deleteCharacter = 0x7F;
constexpr DWORD gamepadLimit = XUSER_MAX_COUNT;
constexpr SHORT stickDeadZone = 8000;  // of 32767, as on the desktop

struct VirtualKeyName {
  WPARAM key;
  NamedKey name;
};

constexpr VirtualKeyName namedKeys[] = {
    {VK_UP, NamedKey::Up},         {VK_DOWN, NamedKey::Down},     {VK_LEFT, NamedKey::Left},
    {VK_RIGHT, NamedKey::Right},   {VK_HOME, NamedKey::Home},     {VK_END, NamedKey::End},
    {VK_PRIOR, NamedKey::PageUp},  {VK_NEXT, NamedKey::PageDown}, {VK_INSERT, NamedKey::Insert},
    {VK_DELETE, NamedKey::Delete}, {VK_F1, NamedKey::F1},         {VK_F2, NamedKey::F2},
    {VK_F3, NamedKey::F3},         {VK_F4, NamedKey::F4},         {VK_F5, NamedKey::F5},
    {VK_F6, NamedKey::F6},         {VK_F7, NamedKey::F7},         {VK_F8, NamedKey::F8},
    {VK_F9, NamedKey::F9},         {VK_F10, NamedKey::F10},       {VK_F11, NamedKey::F11},
    {VK_F12, NamedKey::F12},       {VK_PAUSE, NamedKey::Pause},
};

struct VirtualKeyControl {
  WPARAM key;
  ControlKey control;
};

constexpr VirtualKeyControl controlKeys[] = {
    {VK_ESCAPE, ControlKey::Escape},
    {VK_RETURN, ControlKey::Enter},
    {VK_BACK, ControlKey::Backspace},
    {VK_TAB, ControlKey::Tab},
};

struct Gamepad {
  bool connected = false;
  bool back = false;  // held at the last look
  std::chrono::steady_clock::time_point rumbleEnds{};
  bool rumbling = false;
};

struct WindowsInput {
  std::bitset<frameInputScanCodes> down;     // held now
  std::bitset<frameInputScanCodes> latched;  // pressed since the last frame
  // Codes in the order typed: the game's own (a given answer, typed into its question by the
  // start-up), then the keyboard's and the controllers'.
  std::vector<int32_t> keys;
  bool focused = true;
  std::array<Gamepad, gamepadLimit> pads{};
};

WindowsInput input;

bool held(int virtualKey) {
  return (GetKeyState(virtualKey) & 0x8000) != 0;
}

KeyModifiers modifiersNow() {
  return {held(VK_SHIFT), held(VK_CONTROL), held(VK_MENU)};
}

int32_t scanCodeOf(LPARAM lParam) {
  const auto scan = int32_t((lParam >> scanCodeShift) & scanCodeMask);
  return scan > 0 && scan < frameInputScanCodes ? scan : -1;
}

// The code a key message queues, or 0 where its character comes as WM_CHAR or it has none.
int32_t keyPressCode(WPARAM key) {
  for (const VirtualKeyControl& control : controlKeys) {
    if (control.key == key) {
      return controlKeyCode(control.control);
    }
  }
  const KeyModifiers modifiers = modifiersNow();
  if (modifiers.ctrl && !modifiers.alt && key >= 'A' && key <= 'Z') {
    return ctrlLetterCode(char32_t(key));
  }
  for (const VirtualKeyName& named : namedKeys) {
    if (named.key == key) {
      return namedKeyCode(named.name, modifiers);
    }
  }
  return 0;
}

void queue(int32_t code) {
  if (code != 0) {
    input.keys.push_back(code);
  }
}

void keyDown(WPARAM key, LPARAM lParam) {
  if (const int32_t scan = scanCodeOf(lParam); scan >= 0) {
    input.down.set(size_t(scan));
    input.latched.set(size_t(scan));
  }
  queue(keyPressCode(key));
}

void keyUp(LPARAM lParam) {
  if (const int32_t scan = scanCodeOf(lParam); scan >= 0) {
    input.down.reset(size_t(scan));
  }
}

// The keys of its seat that a controller holds now, and Escape's code for a new press of Back.
void addGamepad(DWORD index, std::bitset<frameInputScanCodes>& keysHeld) {
  Gamepad& pad = input.pads[index];
  XINPUT_STATE state{};
  pad.connected = XInputGetState(index, &state) == ERROR_SUCCESS;
  if (!pad.connected) {
    pad.back = false;
    return;
  }
  const XINPUT_GAMEPAD& now = state.Gamepad;
  const PadKeys seat = padKeysOfSeat(int32_t(index));
  auto hold = [&](bool on, int32_t scan) {
    if (on) {
      keysHeld.set(size_t(scan));
    }
  };
  hold((now.wButtons & XINPUT_GAMEPAD_DPAD_UP) != 0 || now.sThumbLY > stickDeadZone, seat.up);
  hold((now.wButtons & XINPUT_GAMEPAD_DPAD_DOWN) != 0 || now.sThumbLY < -stickDeadZone, seat.down);
  hold((now.wButtons & XINPUT_GAMEPAD_DPAD_LEFT) != 0 || now.sThumbLX < -stickDeadZone, seat.left);
  hold((now.wButtons & XINPUT_GAMEPAD_DPAD_RIGHT) != 0 || now.sThumbLX > stickDeadZone, seat.right);
  const bool back = (now.wButtons & XINPUT_GAMEPAD_BACK) != 0;
  if (back && !pad.back) {
    queue(escapeKey);
  }
  pad.back = back;
}

void setMotors(DWORD index, uint16_t low, uint16_t high) {
  XINPUT_VIBRATION vibration{low, high};
  XInputSetState(index, &vibration);
}

}  // namespace

bool takeInputMessage(HWND /*window*/, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_KEYDOWN:
      keyDown(wParam, lParam);
      return true;
    case WM_SYSKEYDOWN:
      if (wParam == VK_RETURN) {
        return false;  // Alt+Enter is the window's
      }
      keyDown(wParam, lParam);
      return wParam != VK_F4;  // Alt+F4 goes on to the window, which stays
    case WM_KEYUP:
    case WM_SYSKEYUP:
      keyUp(lParam);
      return true;  // a lone Alt let go would otherwise open the window's menu
    case WM_CHAR:
      // Control characters came as their keys; a character outside code page 437 gives none.
      if (wParam >= firstTextCharacter && wParam != deleteCharacter) {
        queue(codePage437Code(char32_t(wParam)));
      }
      return true;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      // A window that loses the keyboard never hears the key-ups: every key counts as let go.
      input.focused = message == WM_SETFOCUS;
      clearWindowsKeys();
      return false;
    default:
      return false;
  }
}

void clearWindowsKeys() {
  input.down.reset();
  input.latched.reset();
}

// The codes the game typed itself wait in the display's pending input.
void takeTypedByTheGame() {
  FrameInput typed;
  takePendingInput(typed);
  input.keys.insert(input.keys.end(), typed.keys.begin(), typed.keys.begin() + typed.keyCount);
}

bool windowsKeyCodeWaiting() {
  takeTypedByTheGame();
  return !input.keys.empty();
}

void takeWindowsInput(FrameInput& frame) {
  takeTypedByTheGame();
  takeWindowMessages();
  std::bitset<frameInputScanCodes> keysHeld = input.down | input.latched;
  for (DWORD index = 0; index < gamepadLimit; ++index) {
    addGamepad(index, keysHeld);
  }
  for (int32_t code : input.keys) {
    addFrameKey(frame, code);
  }
  frame.held = input.focused ? keysHeld : std::bitset<frameInputScanCodes>{};
  frame.focused = input.focused;
  input.keys.clear();
  input.latched.reset();
}

void rumbleWindowsGamepads(int32_t heldKey, uint16_t low, uint16_t high, int32_t ms) {
  const auto ends = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (DWORD index = 0; index < gamepadLimit; ++index) {
    Gamepad& pad = input.pads[index];
    if (pad.connected && padKeysOfSeat(int32_t(index)).up == heldKey) {
      setMotors(index, low, high);
      pad.rumbleEnds = ends;
      pad.rumbling = true;
    }
  }
}

// XInput's motors run until told to stop; the game's thread stops them at their time.
void stopRumbleWhenDue() {
  const auto now = std::chrono::steady_clock::now();
  for (DWORD index = 0; index < gamepadLimit; ++index) {
    Gamepad& pad = input.pads[index];
    if (pad.rumbling && now >= pad.rumbleEnds) {
      setMotors(index, 0, 0);
      pad.rumbling = false;
    }
  }
}
