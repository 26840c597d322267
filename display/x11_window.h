#pragma once

// The X11 side of the game's window, for what SDL does not offer: whether the window's X
// connection has input waiting, and the display's vertical blank through the X Present
// extension. SDL makes the window; this takes its X handles from SDL. The vblank requests go
// over a connection of their own, so SDL's event pump never sees their events. Everything
// here runs on the presenter thread.

#include <cstdint>

struct SDL_Window;
struct X11Window;

// The X handles of `window`, or nullptr when it is not shown through X11. With `vblank` it
// also starts a vblank clock, when the server has the Present extension.
X11Window* openX11Window(SDL_Window* window, bool vblank);
void closeX11Window(X11Window* x);

// SDL's connection to the server: readable when events arrive.
int x11EventFd(const X11Window& x);
// Events already read from the connection and queued for SDL's pump (reads nothing).
bool x11EventsQueued(const X11Window& x);

// True while the vblank clock works; a failure stops it for good.
bool hasVblankClock(const X11Window& x);
// The clock's own connection: readable when the server has news of a vblank.
int vblankFd(const X11Window& x);
// Asks to be told of the next vblank (the next msc). False when the clock has failed.
bool askNextVblank(X11Window& x);

enum class VblankNews { Quiet, Came, Failed };
// What the server has told since the last call, without waiting; `msc` is the counter of
// the vblank that came.
VblankNews takeVblankNews(X11Window& x, uint64_t& msc);
