#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "display/display_lost.h"
#include "platform/desktop/presenter.h"
#include "platform/desktop/window_icon.h"

// The presenter's window, and the picture on its surface or on the X11 image.

namespace {

constexpr uint32_t borderColour = 0xFF000000;

// The bat and ball of the desktop icons, for the title bar and the task switcher.
void setWindowIcon(SDL_Window* window) {
  SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(
      const_cast<uint32_t*>(windowIconPixels), windowIconSize, windowIconSize, 32,
      windowIconSize * int32_t(sizeof(uint32_t)), SDL_PIXELFORMAT_ARGB8888);
  if (icon != nullptr) {
    SDL_SetWindowIcon(window, icon);
    SDL_FreeSurface(icon);
  }
}

// Where the picture goes on what it is copied onto, in the scaling chosen for the program.
PictureTarget placePictureOn(const Presenter& p, uint8_t* pixels, int32_t pitch, int32_t width,
                             int32_t height) {
  return placePicture(pixels, pitch, width, height, *p.screen, isFullScreen(p.window),
                      integerScale() ? PictureScale::WholeMultiple : PictureScale::Fitted);
}

// The window's own surface from SDL; the frame buffer's 0xAARRGGBB pixels go over unchanged,
// so the surface must match.
bool attachSdlSurface(Presenter& p) {
  p.surface = SDL_GetWindowSurface(p.window);
  if (p.surface == nullptr || (p.surface->format->format != SDL_PIXELFORMAT_RGB888 &&
                               p.surface->format->format != SDL_PIXELFORMAT_ARGB8888)) {
    p.surface = nullptr;
    return false;
  }
  SDL_FillRect(p.surface, nullptr, borderColour);
  p.picture = placePictureOn(p, static_cast<uint8_t*>(p.surface->pixels), p.surface->pitch,
                             p.surface->w, p.surface->h);
  return true;
}

// The image on the vblank's connection, of the window's inside.
bool attachOwnImage(Presenter& p) {
  int32_t width = 0;
  int32_t height = 0;
  SDL_GetWindowSize(p.window, &width, &height);
  if (!p.vblankClock || !attachX11Image(*p.x11, width, height)) {
    return false;
  }
  const X11Image& image = x11Image(*p.x11);
  for (int32_t y = 0; y < image.height; ++y) {
    uint32_t* row = reinterpret_cast<uint32_t*>(image.pixels + size_t(y) * size_t(image.pitch));
    std::fill_n(row, image.width, borderColour);
  }
  p.picture = placePictureOn(p, image.pixels, image.pitch, image.width, image.height);
  return true;
}

// Under Wayland a full-screen window goes without decorations: libdecor draws them for the
// window's first configure, and weston centres the first full-screen picture on a box that
// still holds them, so it shows shifted up and left with a black band on the right and bottom.
bool fullScreenWithoutDecorations() {
  const char* driver = SDL_GetCurrentVideoDriver();
  return driver != nullptr && std::strcmp(driver, "wayland") == 0;
}

// Switches between full screen and a window of the screen's size; the previous state comes
// back when the new one cannot be had. Where full screen goes without decorations, they go
// before it is asked for and come back once it is left; SDL changes them only outside it.
void toggleFullScreen(Presenter& p) {
  bool full = isFullScreen(p.window);
  bool undecorated = fullScreenWithoutDecorations();
  if (!full && undecorated) {
    SDL_SetWindowBordered(p.window, SDL_FALSE);
  }
  if (SDL_SetWindowFullscreen(p.window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) {
    SDL_SetWindowFullscreen(p.window, full ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
  }
  if (!isFullScreen(p.window) && undecorated) {
    SDL_SetWindowBordered(p.window, SDL_TRUE);
  }
  if (full) {
    SDL_RestoreWindow(p.window);
    SDL_SetWindowSize(p.window, p.screen->width, p.screen->height);
  }
  std::lock_guard lock(screenLock);
  p.screen->fullScreen = isFullScreen(p.window);
  forgetPressedKeys(p.intake);
  detachPicture(p);  // taken again on the next cycle
}

// Copies the changed rows onto the surface. The caller holds screenLock.
std::vector<SDL_Rect> copyDirtyRows(Presenter& p) {
  std::vector<SDL_Rect> rects;
  bool locked = !p.ownImage && SDL_MUSTLOCK(p.surface);
  if (locked && SDL_LockSurface(p.surface) != 0) {
    return rects;
  }
  for (const PictureBand& band : copyChangedRows(*p.screen, p.picture, p.redrawAll)) {
    rects.push_back({band.left, band.top, band.width, band.height});
  }
  if (locked) {
    SDL_UnlockSurface(p.surface);
  }
  return rects;
}

void putOnX11Image(Presenter& p, const Frame& frame) {
  const X11Image& image = x11Image(*p.x11);
  if (frame.wholeSurface) {
    putX11Image(*p.x11, 0, 0, image.width, image.height);
  } else {
    for (const SDL_Rect& band : frame.bands) {
      putX11Image(*p.x11, band.x, band.y, band.w, band.h);
    }
  }
  flushX11Image(*p.x11);
}

}  // namespace

bool isFullScreen(SDL_Window* window) {
  return (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) != 0;
}

bool videoDriverShowsNothing() {
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver == nullptr || std::getenv("SDL_VIDEODRIVER") != nullptr) {
    return driver == nullptr;
  }
  return std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0;
}

// X11's own framebuffer is the cheap way to the display (SDL would otherwise go through a
// software-GL texture); Wayland has none and gives a window surface only through a texture.
void chooseWindowSurfaceKind() {
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver != nullptr && std::strcmp(driver, "x11") == 0) {
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  } else {
    SDL_ResetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION);
  }
}

bool attachPicture(Presenter& p) {
  // A display that is gone takes no more requests: asked for a surface, SDL would query a
  // dead connection's extensions and Xlib would print about the garbage it read.
  if (displayLost()) {
    return false;
  }
  p.ownImage = attachOwnImage(p);
  p.attached = p.ownImage || attachSdlSurface(p);
  p.redrawAll = true;
  return p.attached;
}

void detachPicture(Presenter& p) {
  p.attached = false;
  p.surface = nullptr;
}

bool createWindow(Presenter& p, int32_t refreshRate) {
  const ScreenContext& s = *p.screen;
  uint32_t flags = SDL_WINDOW_RESIZABLE;
  if (p.fullScreen) {
    flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    flags |= fullScreenWithoutDecorations() ? SDL_WINDOW_BORDERLESS : 0;
  }
  p.window = SDL_CreateWindow(windowTitle().c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                              s.width, s.height, flags);
  if (p.window == nullptr) {
    return false;
  }
  setWindowIcon(p.window);
  SDL_DisplayMode mode{};
  int32_t display = SDL_GetWindowDisplayIndex(p.window);
  int32_t rate = SDL_GetCurrentDisplayMode(display, &mode) == 0 ? mode.refresh_rate : 0;
  if (refreshRate != 0 && rate != refreshRate) {
    return false;  // a desktop window cannot change the display's rate
  }
  p.screen->refreshRate = rate;
  p.screen->fullScreen = isFullScreen(p.window);
  p.screen->presenterName = std::string("SDL window surface (") + SDL_GetCurrentVideoDriver() + ")";
  return true;
}

void closeWindow(Presenter& p) {
  shownWindow = nullptr;
  closeX11Window(p.x11);
  p.x11 = nullptr;
  if (p.window != nullptr) {
    SDL_DestroyWindow(p.window);
    p.window = nullptr;
  }
  detachPicture(p);
  p.ownImage = false;
}

void meetWindowRequest(Presenter& p, WindowRequest request) {
  switch (request) {
    case WindowRequest::ToggleFullScreen:
      toggleFullScreen(p);
      break;
    case WindowRequest::Maximized:
      if (!isFullScreen(p.window)) {
        toggleFullScreen(p);
      }
      break;
    case WindowRequest::Resized:
      detachPicture(p);
      break;
    case WindowRequest::Redraw:
      p.redrawAll = true;
      break;
    case WindowRequest::None:
      break;
  }
}

void changeTitle(Presenter& p, const std::string& title) {
  SDL_SetWindowTitle(p.window, title.c_str());
}

void changeMouse(Presenter& p, int32_t x, int32_t y, int32_t visibility, int32_t clip) {
  if (visibility >= 0) {
    SDL_ShowCursor(visibility > 0 ? SDL_ENABLE : SDL_DISABLE);
  }
  if (clip >= 0) {
    SDL_SetWindowGrab(p.window, clip > 0 ? SDL_TRUE : SDL_FALSE);
  }
  if (x >= 0) {
    SDL_WarpMouseInWindow(p.window, p.picture.left + x * p.picture.width / p.screen->width,
                          p.picture.top + y * p.picture.height / p.screen->height);
  }
}

Frame takeFrame(Presenter& p) {
  Frame frame;
  frame.wholeSurface = p.redrawAll || !p.attached;
  if (!p.attached && !attachPicture(p)) {
    return frame;
  }
  std::lock_guard lock(screenLock);
  int32_t count = 0;
  const uint8_t* held = SDL_GetKeyboardState(&count);
  handOverInput(p.intake, {held, size_t(count)});
  frame.bands = copyDirtyRows(p);
  frame.copied = true;
  p.redrawAll = false;
  return frame;
}

void showFrame(Presenter& p, const Frame& frame) {
  if (!frame.copied) {
    return;
  }
  if (p.ownImage) {
    putOnX11Image(p, frame);
  } else if (frame.wholeSurface) {
    SDL_UpdateWindowSurface(p.window);
  } else if (!frame.bands.empty()) {
    SDL_UpdateWindowSurfaceRects(p.window, frame.bands.data(), int32_t(frame.bands.size()));
  }
}
