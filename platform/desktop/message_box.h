#pragma once

// A modal error box with an OK button. Returns when the user has closed it. Where no display
// can show it, the caption and text go to standard error instead.

// `owner` is the window the box belongs to (an SDL_Window*), or nullptr. A box belongs to the
// thread that made its window: it goes there through the route below and the caller waits;
// when no route takes it, it is shown here without a parent.
void showErrorBox(void* owner, const char* text, const char* caption);

// Shows the box at once on the calling thread, which must be the one that made `owner`.
void showErrorBoxHere(void* owner, const char* text, const char* caption);

// The thread that owns the windows shows their boxes: a route shows the box there and returns
// true once it is closed, or returns false when `owner` is not a window it has open.
using ErrorBoxRoute = bool (*)(void* owner, const char* text, const char* caption);
void setErrorBoxRoute(ErrorBoxRoute route);
