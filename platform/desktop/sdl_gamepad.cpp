#include "platform/desktop/sdl_gamepad.h"

#include <SDL2/SDL.h>

#include <cstdlib>

#include "display/input.h"

namespace {

struct ButtonKey {
  SDL_GameControllerButton button;
  int32_t scanCode;
};

constexpr ButtonKey buttonKeys[] = {
    {SDL_CONTROLLER_BUTTON_DPAD_UP, scanUp},     {SDL_CONTROLLER_BUTTON_DPAD_DOWN, scanDown},
    {SDL_CONTROLLER_BUTTON_DPAD_LEFT, scanLeft}, {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, scanRight},
    {SDL_CONTROLLER_BUTTON_BACK, scanEscape},
};

std::vector<SDL_GameController*> controllers;

void openController(int32_t deviceIndex) {
  SDL_GameController* controller = SDL_GameControllerOpen(deviceIndex);
  if (controller == nullptr) {
    return;
  }
  for (SDL_GameController* known : controllers) {
    if (known == controller) {
      SDL_GameControllerClose(controller);  // the open above only counted it once more
      return;
    }
  }
  controllers.push_back(controller);
}

void closeController(SDL_JoystickID id) {
  for (auto it = controllers.begin(); it != controllers.end(); ++it) {
    if (SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(*it)) == id) {
      SDL_GameControllerClose(*it);
      controllers.erase(it);
      return;
    }
  }
}

void noteButtonDown(SDL_GameControllerButton button, std::array<uint8_t, keyStateCount>& latched,
                    std::vector<int32_t>& keys) {
  for (const ButtonKey& mapped : buttonKeys) {
    if (mapped.button == button) {
      latched[mapped.scanCode] = 1;
    }
  }
  if (button == SDL_CONTROLLER_BUTTON_BACK) {
    keys.push_back(escapeKey);
  }
}

bool pastDeadZone(int16_t value) {
  return std::abs(int32_t(value)) > stickDeadZone;
}

void addStickStates(SDL_GameController* controller, std::array<uint8_t, keyStateCount>& down) {
  int16_t x = SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_LEFTX);
  int16_t y = SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_LEFTY);
  if (pastDeadZone(x)) {
    down[x < 0 ? scanLeft : scanRight] = 1;
  }
  if (pastDeadZone(y)) {
    down[y < 0 ? scanUp : scanDown] = 1;
  }
}

}  // namespace

void openGamepads() {
  // Controllers already plugged in arrive as device-added events like later ones.
  SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER);
}

void closeGamepads() {
  for (SDL_GameController* controller : controllers) {
    SDL_GameControllerClose(controller);
  }
  controllers.clear();
  SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

bool gamepadsOpen() {
  return !controllers.empty();
}

bool takeGamepadEvent(const SDL_Event& event, std::array<uint8_t, keyStateCount>& latched,
                      std::vector<int32_t>& keys) {
  switch (event.type) {
    case SDL_CONTROLLERDEVICEADDED:
      openController(event.cdevice.which);
      return true;
    case SDL_CONTROLLERDEVICEREMOVED:
      closeController(event.cdevice.which);
      return true;
    case SDL_CONTROLLERBUTTONDOWN:
      noteButtonDown(SDL_GameControllerButton(event.cbutton.button), latched, keys);
      return true;
    default:
      return false;
  }
}

void addGamepadKeyStates(std::array<uint8_t, keyStateCount>& down) {
  for (SDL_GameController* controller : controllers) {
    for (const ButtonKey& mapped : buttonKeys) {
      if (SDL_GameControllerGetButton(controller, mapped.button) != 0) {
        down[mapped.scanCode] = 1;
      }
    }
    addStickStates(controller, down);
  }
}
