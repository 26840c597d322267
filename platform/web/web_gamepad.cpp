#include "platform/web/web_gamepad.h"

#include <cmath>

#include "platform/key_codes.h"

void addGamepadSample(const GamepadSample& now, const GamepadSample& before, const PadKeys& seat,
                      std::bitset<128>& held, std::vector<int32_t>& keys) {
  bool stickPast = std::fabs(now.stickX) > gamepadStickDeadZone;
  bool stickUpDown = std::fabs(now.stickY) > gamepadStickDeadZone;
  if (now.up || (stickUpDown && now.stickY < 0)) {
    held.set(seat.up);
  }
  if (now.down || (stickUpDown && now.stickY > 0)) {
    held.set(seat.down);
  }
  if (now.left || (stickPast && now.stickX < 0)) {
    held.set(seat.left);
  }
  if (now.right || (stickPast && now.stickX > 0)) {
    held.set(seat.right);
  }
  if (now.back) {
    held.set(scanEscape);
    if (!before.back) {
      keys.push_back(escapeKey);
    }
  }
}
