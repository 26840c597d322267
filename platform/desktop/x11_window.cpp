#include "platform/desktop/x11_window.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/present.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "platform/display_lost.h"

struct X11Window {
  Display* display = nullptr;
  xcb_window_t window = 0;
  // The vblank clock; present == nullptr without one.
  xcb_connection_t* present = nullptr;
  xcb_special_event_t* presentEvents = nullptr;
  // A clock whose connection broke (the X server went away). libxcb cannot give back the
  // event queue of a broken connection, so both are kept here until the program ends.
  xcb_connection_t* brokenPresent = nullptr;
  xcb_special_event_t* brokenPresentEvents = nullptr;
  uint32_t serial = 0;  // of the vblank asked for last
  // The image, on the clock's connection.
  X11Image image;
  xcb_gcontext_t gc = 0;
  bool clipped = false;       // gc has clip rectangles
  xcb_gcontext_t fillGc = 0;  // black, for the window around the image
  xcb_shm_seg_t segment = 0;
  bool segmentAttached = false;
  bool imageUsable = false;
};

namespace {

constexpr uint32_t presentMajorVersion = 1;
constexpr uint32_t presentMinorVersion = 2;
// Told at the next msc: any target already passed, divided by 1.
constexpr uint64_t nextMscTarget = 0;
constexpr uint64_t everyMsc = 1;

constexpr uint32_t borderPixel = 0x000000;
constexpr uint8_t imageDepth = 24;
constexpr uint8_t imageBitsPerPixel = 32;
constexpr int32_t imageBytesPerPixel = 4;

void releaseImage(X11Window& x) {
  if (x.segmentAttached && x.present != nullptr) {
    xcb_shm_detach(x.present, x.segment);
    xcb_flush(x.present);
  }
  x.segmentAttached = false;
  if (x.image.pixels != nullptr) {
    shmdt(x.image.pixels);
  }
  x.image = {};
}

void stopVblankClock(X11Window& x) {
  releaseImage(x);
  if (x.present != nullptr && xcb_connection_has_error(x.present) != 0) {
    // A broken connection is a server gone: it is the display's loss, known here before
    // SDL's connection meets it, and no other way to the display is tried.
    noteDisplayLost();
    x.brokenPresent = x.present;
    x.brokenPresentEvents = x.presentEvents;
    x.present = nullptr;
    x.presentEvents = nullptr;
    return;
  }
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
    return;
  }
  uint32_t noExposures = 0;
  x.gc = xcb_generate_id(x.present);
  xcb_create_gc(x.present, x.gc, x.window, XCB_GC_GRAPHICS_EXPOSURES, &noExposures);
  const uint32_t blackNoExposures[] = {borderPixel, 0};
  x.fillGc = xcb_generate_id(x.present);
  xcb_create_gc(x.present, x.fillGc, x.window, XCB_GC_FOREGROUND | XCB_GC_GRAPHICS_EXPOSURES,
                blackNoExposures);
}

xcb_rectangle_t xcbRect(const PutRect& r) {
  return {int16_t(r.left), int16_t(r.top), uint16_t(r.width), uint16_t(r.height)};
}

// The gc clipped to `clip`, or not at all when it is empty; a request only when that changes.
void clipTo(X11Window& x, const std::vector<PutRect>& clip) {
  if (!clip.empty()) {
    std::vector<xcb_rectangle_t> rects;
    rects.reserve(clip.size());
    for (const PutRect& r : clip) {
      rects.push_back(xcbRect(r));
    }
    xcb_set_clip_rectangles(x.present, XCB_CLIP_ORDERING_UNSORTED, x.gc, 0, 0,
                            uint32_t(rects.size()), rects.data());
  } else if (x.clipped) {
    const uint32_t none = XCB_NONE;
    xcb_change_gc(x.present, x.gc, XCB_GC_CLIP_MASK, &none);
  }
  x.clipped = !clip.empty();
}

// The server takes 0x00RRGGBB pixels from shared memory as the frame buffer holds them.
bool serverTakesOurPixels(xcb_connection_t* connection, SDL_Window* window) {
  const xcb_query_extension_reply_t* shm = xcb_get_extension_data(connection, &xcb_shm_id);
  if (shm == nullptr || shm->present == 0 ||
      SDL_GetWindowPixelFormat(window) != SDL_PIXELFORMAT_RGB888) {
    return false;
  }
  const xcb_setup_t* setup = xcb_get_setup(connection);
  if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) {
    return false;
  }
  for (auto formats = xcb_setup_pixmap_formats_iterator(setup); formats.rem > 0;
       xcb_format_next(&formats)) {
    if (formats.data->depth == imageDepth) {
      return formats.data->bits_per_pixel == imageBitsPerPixel;
    }
  }
  return false;
}

}  // namespace

bool attachX11Image(X11Window& x, int32_t width, int32_t height) {
  releaseImage(x);
  if (x.present == nullptr || width <= 0 || height <= 0 || !x.imageUsable) {
    return false;
  }
  int32_t pitch = width * imageBytesPerPixel;
  int shmId = shmget(IPC_PRIVATE, size_t(pitch) * size_t(height), IPC_CREAT | 0600);
  if (shmId < 0) {
    return false;
  }
  void* pixels = shmat(shmId, nullptr, 0);
  x.segment = xcb_generate_id(x.present);
  xcb_generic_error_t* error =
      pixels == reinterpret_cast<void*>(-1)
          ? nullptr
          : xcb_request_check(x.present,
                              xcb_shm_attach_checked(x.present, x.segment, uint32_t(shmId), 1));
  shmctl(shmId, IPC_RMID, nullptr);  // goes away with its last user
  if (pixels == reinterpret_cast<void*>(-1)) {
    return false;
  }
  x.image = {static_cast<uint8_t*>(pixels), pitch, width, height};
  if (error != nullptr) {
    std::free(error);
    releaseImage(x);
    return false;
  }
  x.segmentAttached = true;
  return true;
}

const X11Image& x11Image(const X11Window& x) {
  return x.image;
}

void putX11Image(X11Window& x, const PutPlan& plan, int32_t left, int32_t top) {
  const PutRect& b = plan.bounds;
  if (!x.segmentAttached || b.width <= 0 || b.height <= 0) {
    return;
  }
  clipTo(x, plan.clip);
  xcb_shm_put_image(x.present, x.window, x.gc, uint16_t(x.image.width), uint16_t(x.image.height),
                    uint16_t(b.left - left), uint16_t(b.top - top), uint16_t(b.width),
                    uint16_t(b.height), int16_t(b.left), int16_t(b.top), imageDepth,
                    XCB_IMAGE_FORMAT_Z_PIXMAP, 0, x.segment, 0);
}

void fillAroundX11Image(X11Window& x, int32_t windowWidth, int32_t windowHeight, int32_t left,
                        int32_t top) {
  if (x.present == nullptr) {
    return;
  }
  int32_t right = left + x.image.width;
  int32_t bottom = top + x.image.height;
  const PutRect around[] = {{0, 0, windowWidth, top},
                            {0, bottom, windowWidth, windowHeight - bottom},
                            {0, top, left, x.image.height},
                            {right, top, windowWidth - right, x.image.height}};
  std::vector<xcb_rectangle_t> rects;
  for (const PutRect& r : around) {
    if (r.width > 0 && r.height > 0) {
      rects.push_back(xcbRect(r));
    }
  }
  if (!rects.empty()) {
    xcb_poly_fill_rectangle(x.present, x.window, x.fillGc, uint32_t(rects.size()), rects.data());
  }
}

bool flushX11(X11Window& x) {
  if (x.present == nullptr) {
    return false;
  }
  if (xcb_flush(x.present) <= 0) {
    stopVblankClock(x);
    return false;
  }
  return true;
}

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
    x->imageUsable = x->present != nullptr && serverTakesOurPixels(x->present, window);
  }
  return x;
}

void closeX11Window(X11Window* x) {
  if (x != nullptr) {
    stopVblankClock(*x);
    if (x->brokenPresent != nullptr) {
      xcb_disconnect(x->brokenPresent);
    }
    delete x;
  }
}

namespace {

// A window manager of the desktop standard names its check window on the root window.
bool windowManagerPresent(Display* display) {
  Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
  Atom type = None;
  int format = 0;
  unsigned long items = 0;
  unsigned long left = 0;
  unsigned char* value = nullptr;
  int status = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False,
                                  XA_WINDOW, &type, &format, &items, &left, &value);
  if (value != nullptr) {
    XFree(value);
  }
  return status == Success && type == XA_WINDOW && items == 1;
}

}  // namespace

void placeWithoutWindowManager(X11Window& x, int32_t left, int32_t top, int32_t width,
                               int32_t height) {
  if (windowManagerPresent(x.display)) {
    return;
  }
  XMoveResizeWindow(x.display, x.window, left, top, unsigned(width), unsigned(height));
  XRaiseWindow(x.display, x.window);
  // Done before the picture goes onto the window over the image's own connection.
  XSync(x.display, False);
}

namespace {

// A window manager maps a window within milliseconds, a loaded one within a second or so; one
// that has not done it by then is asked again, each time after twice as long. After the bound
// the game goes on without the map, as it would without a window manager; a map that comes
// later still reaches SDL as an event.
constexpr auto firstMapAskedAgain = std::chrono::milliseconds(500);
constexpr auto mapBound = std::chrono::seconds(5);

Bool isMapNotifyOf(Display* /*display*/, XEvent* event, XPointer window) {
  return event->type == MapNotify && event->xmap.window == *reinterpret_cast<Window*>(window)
             ? True
             : False;
}

}  // namespace

bool mapX11Window(X11Window& x) {
  using Clock = std::chrono::steady_clock;
  Window window = x.window;
  const Clock::time_point giveUp = Clock::now() + mapBound;
  Clock::time_point nextAsk = Clock::now();
  Clock::duration askedAgain = firstMapAskedAgain;
  XEvent event;
  while (!displayLost()) {
    Clock::time_point now = Clock::now();
    if (now >= nextAsk) {
      XMapRaised(x.display, window);
      nextAsk = now + askedAgain;
      askedAgain *= 2;
    }
    // Sends the request and reads what has come; the MapNotify is taken off the queue, as
    // SDL's own wait takes it.
    if (XCheckIfEvent(x.display, &event, isMapNotifyOf, reinterpret_cast<XPointer>(&window))) {
      return true;
    }
    if (now >= giveUp) {
      return false;
    }
    auto untilNext = std::chrono::ceil<std::chrono::milliseconds>(std::min(nextAsk, giveUp) - now);
    pollfd connection{ConnectionNumber(x.display), POLLIN, 0};
    poll(&connection, 1, int(untilNext.count()));
  }
  return false;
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

void askNextVblank(X11Window& x) {
  if (x.present != nullptr) {
    xcb_present_notify_msc(x.present, x.window, ++x.serial, nextMscTarget, everyMsc, 0);
  }
}

VblankNews takeVblankNews(X11Window& x, VblankTold& told) {
  if (x.present == nullptr) {
    return VblankNews::Failed;
  }
  VblankNews news = VblankNews::Quiet;
  bool awaitedCame = false;
  // Each call reads the connection only when nothing is queued yet; once the news asked for
  // last is in, nothing more is coming, and another call would read in vain.
  while (!awaitedCame) {
    xcb_generic_event_t* event = xcb_poll_for_special_event(x.present, x.presentEvents);
    if (event == nullptr) {
      break;
    }
    auto* complete = reinterpret_cast<xcb_present_complete_notify_event_t*>(event);
    if (complete->event_type == XCB_PRESENT_COMPLETE_NOTIFY &&
        complete->kind == XCB_PRESENT_COMPLETE_KIND_NOTIFY_MSC) {
      told = {complete->msc, complete->ust};
      news = VblankNews::Came;
      awaitedCame = complete->serial == x.serial;
    }
    std::free(event);
  }
  // Only errors reach the ordinary queue: a request about the window has failed. The read
  // above brought them in with the rest.
  bool failed = xcb_connection_has_error(x.present) != 0;
  while (xcb_generic_event_t* event = xcb_poll_for_queued_event(x.present)) {
    failed = failed || event->response_type == 0;
    std::free(event);
  }
  if (failed) {
    stopVblankClock(x);
    return VblankNews::Failed;
  }
  return news;
}
