#include "tests/display/test_platform.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "input/input.h"
#include "input/input_tick.h"
#include "platform/headless/headless_platform.h"
#include "platform/pending_input.h"
#include "platform/platform.h"

namespace {

std::atomic<int64_t> retraces{0};

RetraceWait countedRetrace() {
  ++retraces;
  return headlessPlatform.waitRetrace();
}

void realPause(int32_t ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// The headless screen with real pauses, as a test finds it when it gives nothing of its own.
const Platform& startPlatform() {
  static const Platform start = [] {
    Platform chosen = headlessPlatform;
    chosen.waitRetrace = countedRetrace;
    chosen.pause = realPause;
    chosen.awaitKey = realPause;
    return chosen;
  }();
  return start;
}

}  // namespace

void useTestPlatform(void (*pause)(int32_t), int64_t (*clock)()) {
  static Platform chosen;
  chosen = startPlatform();
  chosen.pause = pause;
  chosen.awaitKey = pause;
  if (clock != nullptr) {
    chosen.clock = clock;
  }
  usePlatform(chosen);
}

void useStartPlatform() {
  usePlatform(startPlatform());
}

int64_t testRetraces() {
  return retraces.load();
}

void flushKeys() {
  {
    std::lock_guard lock(pendingInputLock);
    clearKeyStates();
    setInputFocus(true);
  }
  FrameInput pending;
  takePendingInput(pending);
  applyInputKeys(FrameInput{});
  while (!readKey().empty()) {
  }
  takeKeyEvent();
}
