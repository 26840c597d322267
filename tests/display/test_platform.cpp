#include "tests/display/test_platform.h"

#include "platform/platform.h"

namespace {

const Platform& startPlatform() {
  static const Platform start = platform();
  return start;
}

}  // namespace

void useTestPlatform(void (*pause)(int32_t), int64_t (*clock)()) {
  static Platform chosen;
  chosen = startPlatform();
  chosen.pause = pause;
  if (clock != nullptr) {
    chosen.clock = clock;
  }
  usePlatform(chosen);
}

void useStartPlatform() {
  usePlatform(startPlatform());
}
