#include "platform/desktop/x11_display_watch.h"
#include "platform/desktop/x11_window.h"

// A build without the X11 libraries: no window is shown through X11 here, so the presenter
// keeps SDL's window surface and its own cycle, and SDL alone tells the display's loss.

X11Window* openX11Window(SDL_Window*, bool) {
  return nullptr;
}
void closeX11Window(X11Window*) {}

// Never called: every other call needs an X11Window, which openX11Window never gives.
void placeWithoutWindowManager(X11Window&, int32_t, int32_t, int32_t, int32_t) {}
bool mapX11Window(X11Window&) {
  return true;
}
int x11EventFd(const X11Window&) {
  return -1;
}
bool x11EventsQueued(const X11Window&) {
  return false;
}
bool hasVblankClock(const X11Window&) {
  return false;
}
int vblankFd(const X11Window&) {
  return -1;
}
void askNextVblank(X11Window&) {}
bool flushX11(X11Window&) {
  return false;
}
bool attachX11Image(X11Window&, int32_t, int32_t) {
  return false;
}
const X11Image& x11Image(const X11Window&) {
  static const X11Image none;
  return none;
}
void putX11Image(X11Window&, const PutPlan&, int32_t, int32_t) {}
void fillAroundX11Image(X11Window&, int32_t, int32_t, int32_t, int32_t) {}
VblankNews takeVblankNews(X11Window&, VblankTold&) {
  return VblankNews::Failed;
}

void watchX11Window(SDL_Window*) {}
void stopWatchingX11() {}
