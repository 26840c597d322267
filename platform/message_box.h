#pragma once

// A modal error box with an OK button. Returns when the user has closed it. Where no display
// can show it, the caption and text go to standard error instead.

// `owner` is the window the box belongs to (an SDL_Window*), or nullptr.
void showErrorBox(void* owner, const char* text, const char* caption);
