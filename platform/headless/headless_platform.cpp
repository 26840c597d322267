#include "platform/headless/headless_platform.h"

#include <atomic>

#include "platform/pending_input.h"

namespace {

std::atomic<int64_t> retraces{0};
std::atomic<void (*)(int32_t)> pauseGiven{nullptr};

bool openInMemory(const ScreenRequest& request, ScreenShown& shown) {
  shown.fullScreen = request.fullScreen;
  shown.refreshRate = request.refreshRate;
  shown.presenterName = "memory";
  return true;
}

void nothingToClose() {}
bool noDesktop(DesktopInfo&) {
  return false;
}

RetraceWait countedRetrace() {
  return {true, uint64_t(++retraces)};
}

void noTitle(const std::string&) {}
void noMouse(int32_t, int32_t, int32_t, int32_t) {}
void* noWindow() {
  return nullptr;
}

void pauseAsGiven(int32_t ms) {
  if (void (*pause)(int32_t) = pauseGiven; pause != nullptr) {
    pause(ms);
  }
}

}  // namespace

constinit const Platform headlessPlatform = {
    .name = "headless",
    .openScreen = openInMemory,
    .closeScreen = nothingToClose,
    .desktopInfo = noDesktop,
    .waitRetrace = countedRetrace,
    .setTitle = noTitle,
    .setMouse = noMouse,
    .windowHandle = noWindow,
    .takeInput = takePendingInput,
    .clock = steadyClockNs,
    .pause = pauseAsGiven,
    .awaitKey = pauseAsGiven,
    .rumble = nullptr,
    .showMessageBox = showBoxOnStandardError,
    .sound = nullptr,
};

void useHeadlessPlatform() {
  setHeadlessPause(nullptr);
  usePlatform(headlessPlatform);
}

void setHeadlessPause(void (*pause)(int32_t ms)) {
  pauseGiven = pause;
}
