#include "platform/desktop/sdl_gamepad.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cstdlib>

#include "platform/gamepad_seats.h"
#include "platform/key_codes.h"

namespace {

// The D-pad's buttons, each with the key of the controller's seat it holds.
struct ButtonKey {
  SDL_GameControllerButton button;
  int32_t PadKeys::*key;
};

constexpr ButtonKey dPad[] = {
    {SDL_CONTROLLER_BUTTON_DPAD_UP, &PadKeys::up},
    {SDL_CONTROLLER_BUTTON_DPAD_DOWN, &PadKeys::down},
    {SDL_CONTROLLER_BUTTON_DPAD_LEFT, &PadKeys::left},
    {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, &PadKeys::right},
};

struct OpenController {
  SDL_GameController* controller;
  int32_t seat;
};

std::vector<OpenController> controllers;
bool subsystemUp = false;

std::vector<OpenController>::iterator controllerOf(SDL_JoystickID id) {
  return std::find_if(controllers.begin(), controllers.end(), [id](const OpenController& open) {
    return SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(open.controller)) == id;
  });
}

int32_t freeSeat() {
  std::vector<int32_t> taken;
  for (const OpenController& open : controllers) {
    taken.push_back(open.seat);
  }
  return lowestFreeSeat(taken);
}

void openController(int32_t deviceIndex) {
  SDL_GameController* controller = SDL_GameControllerOpen(deviceIndex);
  if (controller == nullptr) {
    return;
  }
  for (const OpenController& known : controllers) {
    if (known.controller == controller) {
      SDL_GameControllerClose(controller);  // the open above only counted it once more
      return;
    }
  }
  controllers.push_back({controller, freeSeat()});
}

void closeController(SDL_JoystickID id) {
  auto open = controllerOf(id);
  if (open != controllers.end()) {
    SDL_GameControllerClose(open->controller);
    controllers.erase(open);
  }
}

void noteButtonDown(const SDL_ControllerButtonEvent& event,
                    std::array<uint8_t, frameInputScanCodes>& latched, std::vector<int32_t>& keys) {
  const auto button = SDL_GameControllerButton(event.button);
  if (button == SDL_CONTROLLER_BUTTON_BACK) {
    latched[scanEscape] = 1;
    keys.push_back(escapeKey);
    return;
  }
  auto open = controllerOf(event.which);
  if (open == controllers.end()) {
    return;
  }
  const PadKeys seatKeys = padKeysOfSeat(open->seat);
  for (const ButtonKey& mapped : dPad) {
    if (mapped.button == button) {
      latched[seatKeys.*mapped.key] = 1;
    }
  }
}

bool pastDeadZone(int16_t value) {
  return std::abs(int32_t(value)) > stickDeadZone;
}

void addControllerStates(const OpenController& open,
                         std::array<uint8_t, frameInputScanCodes>& down) {
  const PadKeys seatKeys = padKeysOfSeat(open.seat);
  for (const ButtonKey& mapped : dPad) {
    if (SDL_GameControllerGetButton(open.controller, mapped.button) != 0) {
      down[seatKeys.*mapped.key] = 1;
    }
  }
  if (SDL_GameControllerGetButton(open.controller, SDL_CONTROLLER_BUTTON_BACK) != 0) {
    down[scanEscape] = 1;
  }
  int16_t x = SDL_GameControllerGetAxis(open.controller, SDL_CONTROLLER_AXIS_LEFTX);
  int16_t y = SDL_GameControllerGetAxis(open.controller, SDL_CONTROLLER_AXIS_LEFTY);
  if (pastDeadZone(x)) {
    down[x < 0 ? seatKeys.left : seatKeys.right] = 1;
  }
  if (pastDeadZone(y)) {
    down[y < 0 ? seatKeys.up : seatKeys.down] = 1;
  }
}

}  // namespace

void openGamepads() {
  // Controllers already plugged in arrive as device-added events like later ones.
  subsystemUp = subsystemUp || SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
}

void closeGamepads() {
  for (const OpenController& open : controllers) {
    SDL_GameControllerClose(open.controller);
  }
  controllers.clear();
  // Only what was opened here: quitting the controllers quits SDL's joysticks once more too.
  if (subsystemUp) {
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    subsystemUp = false;
  }
}

bool gamepadsOpen() {
  return !controllers.empty();
}

bool takeGamepadEvent(const SDL_Event& event, std::array<uint8_t, frameInputScanCodes>& latched,
                      std::vector<int32_t>& keys) {
  switch (event.type) {
    case SDL_CONTROLLERDEVICEADDED:
      openController(event.cdevice.which);
      return true;
    case SDL_CONTROLLERDEVICEREMOVED:
      closeController(event.cdevice.which);
      return true;
    case SDL_CONTROLLERBUTTONDOWN:
      noteButtonDown(event.cbutton, latched, keys);
      return true;
    default:
      return false;
  }
}

void addGamepadKeyStates(std::array<uint8_t, frameInputScanCodes>& down) {
  for (const OpenController& open : controllers) {
    addControllerStates(open, down);
  }
}

void rumbleGamepads(int32_t heldKey, uint16_t low, uint16_t high, uint32_t ms) {
  for (const OpenController& open : controllers) {
    if (padKeysOfSeat(open.seat).up == heldKey) {
      SDL_GameControllerRumble(open.controller, low, high, ms);
    }
  }
}
