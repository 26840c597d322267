// The least a client can ask of an X server to follow its vblank: a 640 x 480 window, and per
// vblank one Present NotifyMSC for the next one, waited for, with (--put) a small image put
// first; or (--present) instead a PresentPixmap of that small part of a shared-memory pixmap
// for the next vblank, which the server copies at the vblank: a client that wakes once a frame
// to draw and present. tools/measure_performance.py --floor runs it beside the program, so
// that the program's CPU and the X server's in demo play can be set against what following the
// vblank alone costs.
//
//   vblank_floor [--put | --present]
//
// The display is $DISPLAY; it runs until it is killed or the display goes.

#include <sys/shm.h>
#include <xcb/present.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr uint16_t windowWidth = 640;
constexpr uint16_t windowHeight = 480;
// The size of a bat: what one frame of play changes at the least.
constexpr uint16_t putWidth = 20;
constexpr uint16_t putHeight = 80;
constexpr int16_t putAt = 100;
constexpr uint8_t depth = 24;

enum class Mode { Follow, Put, Present };

struct Connection {
  xcb_connection_t* x = nullptr;
  xcb_window_t window = 0;
  xcb_gcontext_t gc = 0;
  xcb_special_event_t* vblanks = nullptr;
  uint64_t msc = 0;  // of the last vblank told
  // --present: the window's picture in shared memory, and the part of it a frame changes.
  uint32_t* pixels = nullptr;
  xcb_pixmap_t pixmap = 0;
  xcb_xfixes_region_t changed = 0;
};

bool openWindow(Connection& c) {
  c.x = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c.x) != 0) {
    return false;
  }
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c.x)).data;
  c.window = xcb_generate_id(c.x);
  xcb_create_window(c.x, XCB_COPY_FROM_PARENT, c.window, screen->root, 0, 0, windowWidth,
                    windowHeight, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0,
                    nullptr);
  xcb_map_window(c.x, c.window);
  c.gc = xcb_generate_id(c.x);
  xcb_create_gc(c.x, c.gc, c.window, 0, nullptr);
  const uint32_t events = xcb_generate_id(c.x);
  c.vblanks = xcb_register_for_special_xge(c.x, &xcb_present_id, events, nullptr);
  xcb_present_select_input(c.x, events, c.window, XCB_PRESENT_EVENT_MASK_COMPLETE_NOTIFY);
  return xcb_flush(c.x) > 0;
}

// A pixmap on a segment of shared memory, as big as the window; the segment goes once both
// sides have it attached.
bool openPixmap(Connection& c) {
  xcb_xfixes_query_version_reply_t* fixes =
      xcb_xfixes_query_version_reply(c.x, xcb_xfixes_query_version(c.x, 2, 0), nullptr);
  std::free(fixes);
  const int segment = shmget(IPC_PRIVATE, size_t{windowWidth} * windowHeight * 4, IPC_CREAT | 0600);
  if (fixes == nullptr || segment < 0) {
    return false;
  }
  void* at = shmat(segment, nullptr, 0);
  const xcb_shm_seg_t seg = xcb_generate_id(c.x);
  xcb_void_cookie_t attached = xcb_shm_attach_checked(c.x, seg, uint32_t(segment), 0);
  xcb_generic_error_t* error = xcb_request_check(c.x, attached);
  shmctl(segment, IPC_RMID, nullptr);
  std::free(error);
  if (at == reinterpret_cast<void*>(-1) || error != nullptr) {
    return false;
  }
  c.pixels = static_cast<uint32_t*>(at);
  c.pixmap = xcb_generate_id(c.x);
  xcb_shm_create_pixmap(c.x, c.pixmap, c.window, windowWidth, windowHeight, depth, seg, 0);
  c.changed = xcb_generate_id(c.x);
  const xcb_rectangle_t bat = {putAt, putAt, putWidth, putHeight};
  xcb_xfixes_create_region(c.x, c.changed, 1, &bat);
  return true;
}

void drawBat(Connection& c, uint32_t frame) {
  for (int32_t y = putAt; y < putAt + putHeight; ++y) {
    std::fill_n(c.pixels + size_t(y) * windowWidth + putAt, putWidth, frame & 0xFFFFFF);
  }
}

void putPicture(Connection& c, uint32_t frame) {
  static std::array<uint32_t, putWidth * putHeight> pixels;
  pixels.fill(frame & 0xFFFFFF);
  xcb_put_image(c.x, XCB_IMAGE_FORMAT_Z_PIXMAP, c.window, c.gc, putWidth, putHeight, putAt, putAt,
                0, depth, uint32_t(pixels.size() * sizeof pixels[0]),
                reinterpret_cast<const uint8_t*>(pixels.data()));
}

// Asks for the next vblank (presenting the bat at it) and waits for it; false when the display
// has gone.
bool awaitNextVblank(Connection& c, uint32_t frame, Mode mode) {
  if (mode == Mode::Present) {
    xcb_present_pixmap(c.x, c.window, c.pixmap, frame, c.changed, c.changed, 0, 0, 0, 0, 0,
                       XCB_PRESENT_OPTION_NONE, c.msc + 1, 0, 0, 0, nullptr);
  } else {
    xcb_present_notify_msc(c.x, c.window, frame, 0, 1, 0);
  }
  if (xcb_flush(c.x) <= 0) {
    return false;
  }
  xcb_generic_event_t* event = xcb_wait_for_special_event(c.x, c.vblanks);
  if (event != nullptr) {
    c.msc = reinterpret_cast<xcb_present_complete_notify_event_t*>(event)->msc;
  }
  std::free(event);
  return event != nullptr;
}

Mode modeOf(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--put") == 0) {
    return Mode::Put;
  }
  return argc > 1 && std::strcmp(argv[1], "--present") == 0 ? Mode::Present : Mode::Follow;
}

}  // namespace

int main(int argc, char** argv) {
  const Mode mode = modeOf(argc, argv);
  Connection c;
  if (!openWindow(c)) {
    std::fprintf(stderr, "vblank_floor: no X display\n");
    return 2;
  }
  if (mode == Mode::Present && !openPixmap(c)) {
    std::fprintf(stderr, "vblank_floor: no shared-memory pixmap\n");
    return 2;
  }
  for (uint32_t frame = 0;; ++frame) {
    if (mode == Mode::Put) {
      putPicture(c, frame);
    } else if (mode == Mode::Present) {
      drawBat(c, frame);
    }
    if (!awaitNextVblank(c, frame, mode)) {
      break;
    }
  }
  xcb_disconnect(c.x);
  return 0;
}
