// The least a client can ask of an X server to follow its vblank: a 640 x 480 window, and per
// vblank one Present NotifyMSC for the next one, waited for, with (--put) a small image put
// first. tools/measure_performance.py --floor runs it beside the program, so that the X
// server's CPU in demo play can be set against what following the vblank alone costs it.
//
//   vblank_floor [--put]
//
// The display is $DISPLAY; it runs until it is killed or the display goes.

#include <xcb/present.h>
#include <xcb/xcb.h>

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

struct Connection {
  xcb_connection_t* x = nullptr;
  xcb_window_t window = 0;
  xcb_gcontext_t gc = 0;
  xcb_special_event_t* vblanks = nullptr;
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

void putPicture(Connection& c, uint32_t frame) {
  static std::array<uint32_t, putWidth * putHeight> pixels;
  pixels.fill(frame & 0xFFFFFF);
  xcb_put_image(c.x, XCB_IMAGE_FORMAT_Z_PIXMAP, c.window, c.gc, putWidth, putHeight, putAt, putAt,
                0, depth, uint32_t(pixels.size() * sizeof pixels[0]),
                reinterpret_cast<const uint8_t*>(pixels.data()));
}

// Asks for the next vblank and waits for it; false when the display has gone.
bool awaitNextVblank(Connection& c, uint32_t frame) {
  xcb_present_notify_msc(c.x, c.window, frame, 0, 1, 0);
  if (xcb_flush(c.x) <= 0) {
    return false;
  }
  xcb_generic_event_t* event = xcb_wait_for_special_event(c.x, c.vblanks);
  std::free(event);
  return event != nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  const bool put = argc > 1 && std::strcmp(argv[1], "--put") == 0;
  Connection c;
  if (!openWindow(c)) {
    std::fprintf(stderr, "vblank_floor: no X display\n");
    return 2;
  }
  for (uint32_t frame = 0;; ++frame) {
    if (put) {
      putPicture(c, frame);
    }
    if (!awaitNextVblank(c, frame)) {
      break;
    }
  }
  xcb_disconnect(c.x);
  return 0;
}
