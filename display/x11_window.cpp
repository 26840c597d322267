#include "display/x11_window.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>
#include <xcb/present.h>
#include <xcb/xcb.h>

#include <cstdlib>

struct X11Window {
  Display* display = nullptr;
  xcb_window_t window = 0;
  // The vblank clock; present == nullptr without one.
  xcb_connection_t* present = nullptr;
  xcb_special_event_t* presentEvents = nullptr;
  uint32_t serial = 0;
};

namespace {

constexpr uint32_t presentMajorVersion = 1;
constexpr uint32_t presentMinorVersion = 2;
// Told at the next msc: any target already passed, divided by 1.
constexpr uint64_t nextMscTarget = 0;
constexpr uint64_t everyMsc = 1;

void stopVblankClock(X11Window& x) {
  if (x.presentEvents != nullptr) {
    xcb_unregister_for_special_event(x.present, x.presentEvents);
    x.presentEvents = nullptr;
  }
  if (x.present != nullptr) {
    xcb_disconnect(x.present);
    x.present = nullptr;
  }
}

bool hasPresentExtension(xcb_connection_t* connection) {
  const xcb_query_extension_reply_t* extension =
      xcb_get_extension_data(connection, &xcb_present_id);
  if (extension == nullptr || extension->present == 0) {
    return false;
  }
  xcb_present_query_version_reply_t* version = xcb_present_query_version_reply(
      connection, xcb_present_query_version(connection, presentMajorVersion, presentMinorVersion),
      nullptr);
  bool known = version != nullptr;
  std::free(version);
  return known;
}

// A connection of its own, told of CompleteNotify on the game's window.
void startVblankClock(X11Window& x) {
  x.present = xcb_connect(XDisplayString(x.display), nullptr);
  if (xcb_connection_has_error(x.present) != 0 || !hasPresentExtension(x.present)) {
    stopVblankClock(x);
    return;
  }
  xcb_present_event_t eventId = xcb_generate_id(x.present);
  x.presentEvents = xcb_register_for_special_xge(x.present, &xcb_present_id, eventId, nullptr);
  xcb_generic_error_t* error = xcb_request_check(
      x.present, xcb_present_select_input_checked(x.present, eventId, x.window,
                                                  XCB_PRESENT_EVENT_MASK_COMPLETE_NOTIFY));
  if (error != nullptr || x.presentEvents == nullptr) {
    std::free(error);
    stopVblankClock(x);
  }
}

}  // namespace

X11Window* openX11Window(SDL_Window* window, bool vblank) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) {
    return nullptr;
  }
  auto* x = new X11Window;
  x->display = info.info.x11.display;
  x->window = static_cast<xcb_window_t>(info.info.x11.window);
  if (vblank) {
    startVblankClock(*x);
  }
  return x;
}

void closeX11Window(X11Window* x) {
  if (x != nullptr) {
    stopVblankClock(*x);
    delete x;
  }
}

int x11EventFd(const X11Window& x) {
  return ConnectionNumber(x.display);
}

bool x11EventsQueued(const X11Window& x) {
  return XEventsQueued(x.display, QueuedAlready) > 0;
}

bool hasVblankClock(const X11Window& x) {
  return x.present != nullptr;
}

int vblankFd(const X11Window& x) {
  return x.present != nullptr ? xcb_get_file_descriptor(x.present) : -1;
}

bool askNextVblank(X11Window& x) {
  if (x.present == nullptr) {
    return false;
  }
  xcb_present_notify_msc(x.present, x.window, ++x.serial, nextMscTarget, everyMsc, 0);
  if (xcb_flush(x.present) <= 0) {
    stopVblankClock(x);
    return false;
  }
  return true;
}

VblankNews takeVblankNews(X11Window& x, uint64_t& msc) {
  if (x.present == nullptr) {
    return VblankNews::Failed;
  }
  VblankNews news = VblankNews::Quiet;
  while (xcb_generic_event_t* event = xcb_poll_for_special_event(x.present, x.presentEvents)) {
    auto* complete = reinterpret_cast<xcb_present_complete_notify_event_t*>(event);
    if (complete->event_type == XCB_PRESENT_COMPLETE_NOTIFY &&
        complete->kind == XCB_PRESENT_COMPLETE_KIND_NOTIFY_MSC) {
      msc = complete->msc;
      news = VblankNews::Came;
    }
    std::free(event);
  }
  // Only errors reach the ordinary queue: a request about the window has failed.
  bool failed = xcb_connection_has_error(x.present) != 0;
  while (xcb_generic_event_t* event = xcb_poll_for_event(x.present)) {
    failed = failed || event->response_type == 0;
    std::free(event);
  }
  if (failed) {
    stopVblankClock(x);
    return VblankNews::Failed;
  }
  return news;
}
