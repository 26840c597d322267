#include "input/input.h"
#include "platform/platform.h"

namespace {

bool rumbleOn = true;

}  // namespace

void rumbleControllers(int32_t heldKey, uint16_t low, uint16_t high, int32_t ms) {
  if (rumbleOn && platform().rumble != nullptr) {
    platform().rumble(heldKey, low, high, ms);
  }
}

void setRumble(bool on) {
  rumbleOn = on;
}
