#include "platform/desktop/x11_display_watch.h"

#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>

#include <atomic>

#include "platform/display_lost.h"

// Xlib's internals, for the display lock only; last, as it defines min and max as macros.
#include <X11/Xlibint.h>

namespace {

// Xlib calls the handlers on whichever thread met the error.
std::atomic<Display*> watchedDisplay{nullptr};
std::atomic<Window> watchedWindow{0};
XErrorHandler previousErrorHandler = nullptr;
XIOErrorHandler previousIoErrorHandler = nullptr;

bool isWindowGone(const XErrorEvent& error) {
  return (error.error_code == BadWindow || error.error_code == BadDrawable) &&
         error.resourceid == watchedWindow.load();
}

// Once the window is gone, SDL's further requests about it fail too; they are part of the
// same loss.
int onXError(Display* display, XErrorEvent* error) {
  if (display == watchedDisplay.load() && (isWindowGone(*error) || displayLost())) {
    noteDisplayLost();
    return 0;
  }
  return previousErrorHandler != nullptr ? previousErrorHandler(display, error) : 0;
}

// Runs first when a connection breaks; Xlib's default would print a line of its own.
int onXIoError(Display* /*display*/) {
  noteDisplayLost();
  return 0;
}

// Runs next; returning (instead of Xlib's exit) lets the failed call return to SDL. Xlib has
// given up the display's lock before the handlers, and the call it came from gives it up
// again on its way out: taken once more here, the two match.
void onXIoErrorExit(Display* display, void* /*unused*/) {
  LockDisplay(display);
}

}  // namespace

void watchX11Window(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) {
    return;
  }
  watchedWindow = info.info.x11.window;
  watchedDisplay = info.info.x11.display;
  XSetIOErrorExitHandler(info.info.x11.display, onXIoErrorExit, nullptr);
  previousIoErrorHandler = XSetIOErrorHandler(onXIoError);
  previousErrorHandler = XSetErrorHandler(onXError);
}

void stopWatchingX11() {
  if (watchedDisplay.load() == nullptr) {
    return;
  }
  XSetErrorHandler(previousErrorHandler);
  XSetIOErrorHandler(previousIoErrorHandler);
  watchedDisplay = nullptr;
  watchedWindow = 0;
}
