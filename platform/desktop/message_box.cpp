#include "platform/desktop/message_box.h"

#include <SDL.h>

#include <atomic>
#include <cstdio>

namespace {

std::atomic<ErrorBoxRoute> boxRoute{nullptr};

}  // namespace

void showErrorBox(void* owner, const char* text, const char* caption) {
  ErrorBoxRoute route = boxRoute;
  if (owner != nullptr && route != nullptr && route(owner, text, caption)) {
    return;
  }
  showErrorBoxHere(nullptr, text, caption);
}

void showErrorBoxHere(void* owner, const char* text, const char* caption) {
  auto* window = static_cast<SDL_Window*>(owner);
  if (SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, caption, text, window) == 0) {
    return;
  }
  std::fprintf(stderr, "%s\n%s\n", caption, text);
  std::fflush(stderr);
}

void setErrorBoxRoute(ErrorBoxRoute route) {
  boxRoute = route;
}
