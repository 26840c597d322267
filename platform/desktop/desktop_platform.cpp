#include "platform/desktop/desktop_platform.h"

#include <csignal>
#include <cstdlib>

#include "platform/desktop/message_box.h"
#include "platform/desktop/openal_sound_output.h"
#include "platform/desktop/presenter.h"
#include "platform/desktop/sdl_gamepad.h"
#include "platform/desktop/sound_library_logs.h"
#include "platform/display_lost.h"
#include "platform/pending_input.h"

namespace {

// The presenter that follows the vblank, where the display has one to follow.
bool openOnVblank(const ScreenRequest& request, ScreenShown& shown) {
  return openPresenter(request, shown, true);
}

// The presenter on its own cycle; the retrace waits sleep.
bool openTimed(const ScreenRequest& request, ScreenShown& shown) {
  return openPresenter(request, shown, false);
}

bool openDesktopScreen(const ScreenRequest& request, ScreenShown& shown) {
  return openWithFirstOf({openOnVblank, openTimed}, request, shown);
}

void rousePresenter() {
  rouse(thePresenter().wake);
}

// The game pauses or waits with a picture drawn: the presenter shows it now, or once the vblank
// it watches has come and gone without a retrace wait (it has no cycle of its own to find it).
// Asked before the look at the gate, so that a presenter that leaves the retrace meanwhile
// sees the request.
void showWhatWasDrawn() {
  Presenter& p = thePresenter();
  if (p.request.pictureChanged == nullptr || !p.request.pictureChanged()) {
    return;
  }
  p.showAsked = true;
  if (!copiesFollowRetrace(presenterRetraceGate())) {
    rouse(p.wake);
  }
}

// A pause right after a retrace wait was slept through by the wait, in part or whole.
void pauseShowingPicture(int32_t ms) {
  showWhatWasDrawn();
  const std::chrono::nanoseconds left =
      pauseLeftAfterRetrace(presenterRetraceGate(), std::chrono::milliseconds(ms));
  if (left.count() > 0) {
    sleepUnlessDisplayLost(left);
  }
}

void awaitKeyShowingPicture(int32_t ms) {
  showWhatWasDrawn();
  awaitPendingKey(ms);
}

// Not on the vblank (the gate is closed) when the presenter cannot follow one.
RetraceWait waitDesktopRetrace() {
  return awaitRetrace(presenterRetraceGate(), retracePatience, rousePresenter);
}

void setDesktopTitle(const std::string& title) {
  runOnPresenter([title](Presenter& p) { changeTitle(p, title); });
}

void setDesktopMouse(int32_t x, int32_t y, int32_t visibility, int32_t clip) {
  runOnPresenter([=](Presenter& p) { changeMouse(p, x, y, visibility, clip); });
}

// The controllers are the presenter's; the game goes on without waiting for the rumble.
void rumbleDesktopGamepads(int32_t heldKey, uint16_t low, uint16_t high, int32_t ms) {
  postToPresenter([=](Presenter&) { rumbleGamepads(heldKey, low, high, uint32_t(ms)); });
}

void* desktopWindow() {
  return shownWindow.load();
}

// Asks the desktop on a thread of its own, as every video call belongs off the game's thread.
bool desktopScreenInfo(DesktopInfo& info) {
  bool found = false;
  std::thread query([&] {
    steerClearOfSeatlessWayland();
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
      return;
    }
    SDL_DisplayMode mode{};
    if (!videoDriverShowsNothing() && SDL_GetDesktopDisplayMode(0, &mode) == 0) {
      info.width = mode.w;
      info.height = mode.h;
      info.bitsPerPixel = int32_t(SDL_BITSPERPIXEL(mode.format));
      info.refreshRate = mode.refresh_rate;
      found = true;
    }
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  });
  query.join();
  return found;
}

}  // namespace

const Platform desktopPlatform = {
    .name = "desktop",
    .openScreen = openDesktopScreen,
    .closeScreen = stopPresenter,
    .desktopInfo = desktopScreenInfo,
    .waitRetrace = waitDesktopRetrace,
    .setTitle = setDesktopTitle,
    .setMouse = setDesktopMouse,
    .windowHandle = desktopWindow,
    .takeInput = takePendingInput,
    .clock = steadyClockNs,
    .pause = pauseShowingPicture,
    .awaitKey = awaitKeyShowingPicture,
    .rumble = rumbleDesktopGamepads,
    .showMessageBox = showErrorBox,
    .sound = &openalSoundOutput,
};

void useDesktopPlatform() {
  // A write to a display server that has just gone away would end the program by SIGPIPE
  // before the connection's error is seen; ignored, the write fails and the display's loss
  // takes its way: the message and status 2.
  std::signal(SIGPIPE, SIG_IGN);
  quietSoundLibraries();
  usePlatform(desktopPlatform);
}

// SDL 2.26 takes the X11 class and instance and the Wayland app id from these variables (and
// from nothing else) when its video starts; a name the user set stays.
void nameWindowsAfterDesktopEntry(const char* desktopName) {
  if (desktopName != nullptr) {
    setenv("SDL_VIDEO_X11_WMCLASS", desktopName, 0);
    setenv("SDL_VIDEO_WAYLAND_WMCLASS", desktopName, 0);
  }
}
