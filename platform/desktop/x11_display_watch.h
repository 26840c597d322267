#pragma once

// Keeps Xlib from ending the program when the game's X display goes away. Xlib's own
// handlers print and exit on the thread that met the loss while the game's thread still
// runs; these note the loss (display_lost.h) and let the failed call return instead.
// Presenter thread only; the window's video driver need not be X11 (then nothing is watched).

#include <SDL2/SDL_video.h>

// Watches the connection of `window` and the window itself: a broken connection, or
// BadWindow / BadDrawable for that window (destroyed from outside), is the display lost.
void watchX11Window(SDL_Window* window);

// Gives Xlib its previous handlers back; call after the window is destroyed and before the
// video subsystem closes the connection. Never after a loss: then SDL could neither destroy
// the window (it would wait for ever for the window's unmapping) nor use the connection.
void stopWatchingX11();
