#pragma once

// A Wayland compositor that goes away leaves the window's connection broken, and SDL then
// only posts a quit event, as it does for other reasons. This tells the loss by asking the
// connection itself, and notes it (display_lost.h). Presenter thread only; nothing is
// watched when the window is not shown through Wayland.

#include <SDL2/SDL_video.h>

void watchWaylandWindow(SDL_Window* window);
void stopWatchingWayland();

// After each event pump: notes the display lost once the connection has failed.
void checkWaylandConnection();

// True when the Wayland compositor that SDL would connect to (WAYLAND_DISPLAY) offers no seat
// (a headless compositor): SDL 2.26's Wayland driver crashes as its video starts there. False
// where no compositor answers, or in a build without the Wayland client library.
bool waylandDisplayWithoutSeat();
