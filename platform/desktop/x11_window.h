#pragma once

// The X11 side of the game's window, for what SDL does not offer: whether the window's X
// connection has input waiting, the display's vertical blank through the X Present extension,
// and a shared-memory image put on the window without a round trip. SDL makes the window;
// this takes its X handles from SDL. The vblank requests and the image go over a connection of
// their own, so SDL's event pump never sees their events. Everything here runs on the
// presenter thread.

#include <cstdint>

#include "platform/desktop/put_plan.h"

struct SDL_Window;
struct X11Window;

// The X handles of `window`, or nullptr when it is not shown through X11. With `vblank` it
// also starts a vblank clock, when the server has the Present extension.
X11Window* openX11Window(SDL_Window* window, bool vblank);
void closeX11Window(X11Window* x);

// Without a window manager that follows the desktop standard (a bare X server, a kiosk),
// SDL's full screen changes only SDL's idea of the window's size, and the window keeps the
// size it was made with. This gives the window that place, as such a window manager would;
// under one it does nothing.
void placeWithoutWindowManager(X11Window& x, int32_t left, int32_t top, int32_t width,
                               int32_t height);

// Maps the window and waits, with a bound, until it is mapped; a window manager that has not
// answered is asked again now and then in between. SDL's own show waits for the map without
// a bound, so it is called only once this has found the window mapped: true then. False when
// it never was (or the display went away): the requests stand, and SDL hears of a late map
// from its events.
bool mapX11Window(X11Window& x);

// SDL's connection to the server: readable when events arrive.
int x11EventFd(const X11Window& x);
// Events already read from the connection and queued for SDL's pump (reads nothing).
bool x11EventsQueued(const X11Window& x);

// True while the vblank clock works; a failure stops it for good, and the image with it.
bool hasVblankClock(const X11Window& x);
// The clock's own connection: readable when the server has news of a vblank.
int vblankFd(const X11Window& x);
// Asks to be told of the next vblank (the next msc); the request goes out at the next flush.
void askNextVblank(X11Window& x);
// Sends the requests made since the last flush (puts and the vblank asked for), in one write.
// False when the connection has broken: the clock stops for good, and the image with it.
bool flushX11(X11Window& x);

// A shared-memory image of the window's inside, which the presenter copies the picture into
// and puts on the window over the vblank clock's connection. No reply is waited for (SDL's
// surface update waits for one each time, a second wake-up per frame). The server handles a
// put before the vblank request sent after it on the same connection, and the vblank that
// answers comes later still, so the next copy never overtakes the server reading the image.
struct X11Image {
  uint8_t* pixels = nullptr;  // 0x00RRGGBB, as the frame buffer's pixels
  int32_t pitch = 0;
  int32_t width = 0;
  int32_t height = 0;
};

// Makes the image anew at the given size (the picture's; the window around it is filled black
// by fillAroundX11Image). False without a vblank clock, without MIT-SHM or with a window whose
// pixels are not 32-bit 0x00RRGGBB: SDL's window surface is used then.
bool attachX11Image(X11Window& x, int32_t width, int32_t height);
const X11Image& x11Image(const X11Window& x);
// Puts what `plan` says (window coordinates) from the image shown at (left, top) on the
// window: one request, and one more to set or clear the clip. Goes out at the next flush.
void putX11Image(X11Window& x, const PutPlan& plan, int32_t left, int32_t top);
// Fills the window's inside, of the given size, with black around the image at (left, top).
void fillAroundX11Image(X11Window& x, int32_t windowWidth, int32_t windowHeight, int32_t left,
                        int32_t top);

// A vblank as the server told it: its counter and when it came (UST, in microseconds).
struct VblankTold {
  uint64_t msc = 0;
  uint64_t ustUs = 0;
};
enum class VblankNews { Quiet, Came, Failed };
// Reads what the server has told; call it once the clock's connection is readable. It stops
// at the news of the vblank asked for last, so it does not read again when nothing more came.
VblankNews takeVblankNews(X11Window& x, VblankTold& told);
