#include "platform/desktop/wayland_display_watch.h"

// A build without the Wayland client library: SDL alone tells the compositor's loss.

void watchWaylandWindow(SDL_Window*) {}
void stopWatchingWayland() {}
void checkWaylandConnection() {}
bool waylandDisplayWithoutSeat() {
  return false;
}
