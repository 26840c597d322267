#include "platform/platform.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "platform/frame_input.h"

// The platform before any is chosen: nothing to show, nothing typed, real time.

namespace {

bool noScreen(const ScreenRequest&, ScreenShown&) {
  return false;
}
void nothingToClose() {}
bool noDesktop(DesktopInfo&) {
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

// Nothing can be typed here: a wait for a key without a limit looks again now and then.
constexpr int32_t keyWaitWithoutInputMs = 50;

void plainPause(int32_t ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void noKeyComes(int32_t ms) {
  plainPause(ms < 0 ? keyWaitWithoutInputMs : ms);
}

}  // namespace

constinit const Platform platformWithoutDisplay = {
    .name = "none",
    .openScreen = noScreen,
    .closeScreen = nothingToClose,
    .desktopInfo = noDesktop,
    .waitRetrace = noRetrace,
    .setTitle = noTitle,
    .setMouse = noMouse,
    .windowHandle = noWindow,
    .takeInput = nothingTyped,
    .clock = steadyClockNs,
    .pause = plainPause,
    .awaitKey = noKeyComes,
    .rumble = nullptr,
    .showMessageBox = showBoxOnStandardError,
    .sound = nullptr,
};

namespace {

const Platform* current = &platformWithoutDisplay;

}  // namespace

const Platform& platform() {
  return *current;
}

void usePlatform(const Platform& chosen) {
  current = &chosen;
}

int64_t steadyClockNs() {
  using Clock = std::chrono::steady_clock;
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
      .count();
}

void showBoxOnStandardError(void*, const char* text, const char* caption) {
  std::fprintf(stderr, "%s\n%s\n", caption, text);
  std::fflush(stderr);
}

bool openWithFirstOf(std::initializer_list<ScreenOpener> openers, const ScreenRequest& request,
                     ScreenShown& shown) {
  ScreenRequest atOwnRate = request;
  atOwnRate.refreshRate = 0;
  for (ScreenOpener open : openers) {
    if (open(request, shown) || (request.refreshRate != 0 && open(atOwnRate, shown))) {
      return true;
    }
  }
  return false;
}
