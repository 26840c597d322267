#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/desktop/presenter.h"
#include "platform/desktop/wayland_display_watch.h"
#include "platform/desktop/window_icon.h"
#include "platform/display_lost.h"
#include "platform/pending_input.h"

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
  return placePicture(pixels, pitch, width, height, {p.request.width, p.request.height},
                      isFullScreen(p.window),
                      p.request.wholeMultiple ? PictureScale::WholeMultiple : PictureScale::Fitted);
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
  p.imageLeft = 0;
  p.imageTop = 0;
  return true;
}

// The window's inside as it is, or, for a full-screen window not shown yet, as it will be: the
// display's.
void windowSizeToCome(const Presenter& p, int32_t& width, int32_t& height) {
  SDL_GetWindowSize(p.window, &width, &height);
  SDL_Rect display{};
  bool hidden = (SDL_GetWindowFlags(p.window) & SDL_WINDOW_HIDDEN) != 0;
  if (hidden && isFullScreen(p.window) &&
      SDL_GetDisplayBounds(SDL_GetWindowDisplayIndex(p.window), &display) == 0) {
    width = display.w;
    height = display.h;
  }
}

// The image on the vblank's connection, of the picture's size where it goes on the window's
// inside; the window around it is filled black with each whole redraw. An image of that size
// already made is kept: a new one costs its pages' making (milliseconds for a large one).
bool attachOwnImage(Presenter& p) {
  windowSizeToCome(p, p.windowWidth, p.windowHeight);
  if (!p.vblankClock) {
    return false;
  }
  PictureTarget place = placePictureOn(p, nullptr, 0, p.windowWidth, p.windowHeight);
  const X11Image& image = x11Image(*p.x11);
  bool kept = image.pixels != nullptr && image.width == place.width && image.height == place.height;
  if (!kept && !attachX11Image(*p.x11, place.width, place.height)) {
    return false;
  }
  // The image's own check with the server may have read vblank news off the connection.
  p.vblankReady = p.vblankReady || !kept;
  p.imageLeft = place.left;
  p.imageTop = place.top;
  p.picture = std::move(place);
  p.picture.pixels = image.pixels;
  p.picture.pitch = image.pitch;
  p.picture.left = 0;
  p.picture.top = 0;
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
    SDL_SetWindowSize(p.window, p.request.width, p.request.height);
  }
  std::lock_guard lock(pendingInputLock);
  forgetPressedKeys(p.intake);
  detachPicture(p);  // taken again on the next cycle
}

// Copies the changed rows of the picture onto the surface.
std::vector<PictureBand> copyDirtyRows(Presenter& p) {
  bool locked = !p.ownImage && SDL_MUSTLOCK(p.surface);
  if (locked && SDL_LockSurface(p.surface) != 0) {
    return {};
  }
  std::vector<PictureBand> bands;
  p.request.readPicture(
      [&](const Picture& picture) { bands = copyChangedRows(picture, p.picture, p.redrawAll); });
  if (locked) {
    SDL_UnlockSurface(p.surface);
  }
  return bands;
}

void putOnX11Image(Presenter& p, const Frame& frame) {
  const X11Image& image = x11Image(*p.x11);
  if (frame.wholeSurface) {
    fillAroundX11Image(*p.x11, p.windowWidth, p.windowHeight, p.imageLeft, p.imageTop);
    PutPlan whole;
    whole.bounds = {p.imageLeft, p.imageTop, image.width, image.height};
    putX11Image(*p.x11, whole, p.imageLeft, p.imageTop);
  } else {
    putX11Image(*p.x11, planPut(frame.bands, p.imageLeft, p.imageTop), p.imageLeft, p.imageTop);
  }
}

std::vector<SDL_Rect> sdlRects(const std::vector<PictureBand>& bands) {
  std::vector<SDL_Rect> rects;
  rects.reserve(bands.size());
  for (const PictureBand& band : bands) {
    rects.push_back({band.left, band.top, band.width, band.height});
  }
  return rects;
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

// SDL takes X11 when it has a display and nothing else was asked for; otherwise it goes on to
// Wayland, which crashes on a compositor without a seat. There the game goes to X11 instead
// (XWayland's, or another display's), or, with no X11 display either, fails to open as on a
// machine without any display. Looked at once, before the first start of SDL's video.
void steerClearOfSeatlessWayland() {
  static std::once_flag looked;
  std::call_once(looked, [] {
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    const char* x11 = std::getenv("DISPLAY");
    const bool wayland =
        asked != nullptr ? std::strcmp(asked, "wayland") == 0 : x11 == nullptr || *x11 == '\0';
    if (wayland && waylandDisplayWithoutSeat()) {
      SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "x11", SDL_HINT_OVERRIDE);
    }
  });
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
  SDL_Rect display{};
  if (p.x11 != nullptr && isFullScreen(p.window) &&
      SDL_GetDisplayBounds(SDL_GetWindowDisplayIndex(p.window), &display) == 0) {
    placeWithoutWindowManager(*p.x11, display.x, display.y, display.w, display.h);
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

bool createWindow(Presenter& p) {
  const ScreenRequest& s = p.request;
  uint32_t flags = SDL_WINDOW_RESIZABLE;
  if (s.fullScreen) {
    flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    flags |= fullScreenWithoutDecorations() ? SDL_WINDOW_BORDERLESS : 0;
  }
  // Made hidden: the game draws its first picture while the window manager maps it.
  flags |= SDL_WINDOW_HIDDEN;
  p.window = SDL_CreateWindow(s.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                              s.width, s.height, flags);
  if (p.window == nullptr) {
    return false;
  }
  setWindowIcon(p.window);
  SDL_DisplayMode mode{};
  int32_t display = SDL_GetWindowDisplayIndex(p.window);
  int32_t rate = SDL_GetCurrentDisplayMode(display, &mode) == 0 ? mode.refresh_rate : 0;
  if (s.refreshRate != 0 && rate != s.refreshRate) {
    return false;  // a desktop window cannot change the display's rate
  }
  p.shown.refreshRate = rate;
  p.shown.fullScreen = isFullScreen(p.window);
  p.shown.presenterName = std::string("SDL window surface (") + SDL_GetCurrentVideoDriver() + ")";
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
    int32_t left = p.imageLeft + p.picture.left;
    int32_t top = p.imageTop + p.picture.top;
    SDL_WarpMouseInWindow(p.window, left + x * p.picture.width / p.request.width,
                          top + y * p.picture.height / p.request.height);
  }
}

void handOverKeys(Presenter& p) {
  int32_t count = 0;
  const uint8_t* held = SDL_GetKeyboardState(&count);
  std::lock_guard lock(pendingInputLock);
  handOverInput(p.intake, {held, size_t(count)});
}

Frame takeFrame(Presenter& p) {
  Frame frame;
  frame.wholeSurface = p.redrawAll || !p.attached;
  if (!p.attached && !attachPicture(p)) {
    return frame;
  }
  handOverKeys(p);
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
    std::vector<SDL_Rect> rects = sdlRects(frame.bands);
    SDL_UpdateWindowSurfaceRects(p.window, rects.data(), int32_t(rects.size()));
  }
}

bool sendFrame(Presenter& p) {
  return !p.ownImage || flushX11(*p.x11);
}
