#include "tests/display/test_platform.h"

#include <chrono>
#include <thread>

#include "platform/headless/headless_platform.h"
#include "platform/platform.h"

namespace {

void realPause(int32_t ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// The headless screen with real pauses, as a test finds it when it gives nothing of its own.
const Platform& startPlatform() {
  static const Platform start = [] {
    Platform chosen = headlessPlatform;
    chosen.pause = realPause;
    return chosen;
  }();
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
