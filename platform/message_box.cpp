#include "platform/message_box.h"

#include <SDL.h>

#include <cstdio>

void showErrorBox(void* owner, const char* text, const char* caption) {
  auto* window = static_cast<SDL_Window*>(owner);
  if (SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, caption, text, window) == 0) {
    return;
  }
  std::fprintf(stderr, "%s\n%s\n", caption, text);
  std::fflush(stderr);
}
