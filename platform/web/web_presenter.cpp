// Until the display layer calls the platform record's hooks itself, this presenter back end
// lends the web record's screen hooks to the display layer's back-end table, and hands the
// input of each frame and pause over the way the desktop's presenter does: keys pushed and
// key states set under screenLock. It goes once screen.cpp and the timing call platform().

#include <mutex>

#include "display/input.h"
#include "display/presenter.h"
#include "display/screen.h"
#include "platform/frame_input.h"
#include "platform/web/web_wiring.h"

// The web record's hooks (web_platform.h, which cannot be included beside presenter.h while
// both still define RetraceWait the same way).
bool openWebScreen(ScreenContext& screen, bool fullScreen, int32_t refreshRate);
void closeWebScreen();
bool webDesktopInfo(ScreenInfo& info);
RetraceWait waitWebRetrace();
void setWebTitle(const std::string& title);
void setWebMouse(int32_t x, int32_t y, int32_t visibility, int32_t clip);
void* webWindowHandle();
void takeWebInput(FrameInput& input);

namespace {

// What the page gathered since the last frame becomes the key queue and the key states.
void handOverInput() {
  FrameInput frame;
  takeWebInput(frame);
  std::lock_guard lock(screenLock);
  for (int32_t i = 0; i < frame.keyCount; ++i) {
    pushKey(frame.keys[i]);
  }
  for (int32_t scan = 0; scan < frameInputScanCodes; ++scan) {
    setKeyState(scan, frame.held.test(scan));
  }
}

RetraceWait retraceWithInput() {
  RetraceWait wait = waitWebRetrace();
  handOverInput();
  return wait;
}

void pauseWithInput(int32_t ms) {
  webPlatformPause(ms);
  if (currentScreen() != nullptr) {
    handOverInput();
  }
}

const PresenterBackend webPresenter = {
    "page canvas", openWebScreen,    closeWebScreen,  setWebTitle,
    setWebMouse,   retraceWithInput, webWindowHandle, webDesktopInfo,
};

}  // namespace

std::vector<const PresenterBackend*> platformPresenterBackends() {
  return {&webPresenter};
}

// The page has no windows to name: its title is set from the program's own.
void nameWindowsAfterDesktopEntry(const char*) {}

void wireWebPlatform() {
  setSleepFunction(pauseWithInput);
  setClockFunction(webPlatformClock);
}
