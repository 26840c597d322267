#include "platform/desktop/wayland_display_watch.h"

#include <SDL2/SDL_syswm.h>
#include <wayland-client.h>

#include <cstring>

#include "platform/display_lost.h"

namespace {

wl_display* watchedDisplay = nullptr;

void noteGlobal(void* data, wl_registry*, uint32_t, const char* interface, uint32_t) {
  if (std::strcmp(interface, wl_seat_interface.name) == 0) {
    *static_cast<bool*>(data) = true;
  }
}

void forgetGlobal(void*, wl_registry*, uint32_t) {}

constexpr wl_registry_listener seatFinder = {noteGlobal, forgetGlobal};

}  // namespace

bool waylandDisplayWithoutSeat() {
  wl_display* display = wl_display_connect(nullptr);
  if (display == nullptr) {
    return false;
  }
  bool seat = false;
  wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &seatFinder, &seat);
  // One round trip brings every global the compositor offers now.
  const bool answered = wl_display_roundtrip(display) >= 0;
  wl_registry_destroy(registry);
  wl_display_disconnect(display);
  return answered && !seat;
}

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
