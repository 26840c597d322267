#include "platform/desktop/wayland_display_watch.h"

#include <SDL2/SDL_syswm.h>
#include <wayland-client.h>

#include "platform/display_lost.h"

namespace {

wl_display* watchedDisplay = nullptr;

}  // namespace

void watchWaylandWindow(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  bool wayland =
      SDL_GetWindowWMInfo(window, &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_WAYLAND;
  watchedDisplay = wayland ? info.info.wl.display : nullptr;
}

void stopWatchingWayland() {
  watchedDisplay = nullptr;
}

void checkWaylandConnection() {
  if (watchedDisplay != nullptr && wl_display_get_error(watchedDisplay) != 0) {
    noteDisplayLost();
  }
}
