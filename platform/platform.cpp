#include "platform/platform.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "platform/frame_input.h"

// The platform before any is chosen: nothing to show, nothing typed, real time.

namespace {

bool noScreen(ScreenContext&, bool, int32_t) {
  return false;
}
void nothingToClose() {}
bool noDesktop(ScreenInfo&) {
  return false;
}
RetraceWait noRetrace() {
  return {};
}
void noTitle(const std::string&) {}
void noMouse(int32_t, int32_t, int32_t, int32_t) {}
void* noWindow() {
  return nullptr;
}
void nothingTyped(FrameInput&) {}

int64_t steadyClock() {
  using Clock = std::chrono::steady_clock;
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
      .count();
}

void plainPause(int32_t ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void boxOnStandardError(void*, const char* text, const char* caption) {
  std::fprintf(stderr, "%s\n%s\n", caption, text);
  std::fflush(stderr);
}

constinit const Platform noPlatform = {
    .name = "none",
    .openScreen = noScreen,
    .closeScreen = nothingToClose,
    .desktopInfo = noDesktop,
    .waitRetrace = noRetrace,
    .setTitle = noTitle,
    .setMouse = noMouse,
    .windowHandle = noWindow,
    .takeInput = nothingTyped,
    .clock = steadyClock,
    .pause = plainPause,
    .showMessageBox = boxOnStandardError,
    .sound = nullptr,
};

const Platform* current = &noPlatform;

}  // namespace

const Platform& platform() {
  return *current;
}

void usePlatform(const Platform& chosen) {
  current = &chosen;
}
