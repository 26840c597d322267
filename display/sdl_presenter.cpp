#include <SDL2/SDL.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "display/input.h"
#include "display/picture_copy.h"
#include "display/presenter.h"
#include "display/sdl_keys.h"

// The presenter shows the frame buffer in an SDL window through the window surface, so that
// only the changed rows travel to the display: without a GPU this is far cheaper than a
// renderer. It is the only code that calls SDL's video functions, all on its own thread.

namespace {

constexpr int32_t cycleMs = 10;
constexpr auto requestTimeout = std::chrono::seconds(2);
constexpr uint32_t borderColour = 0xFF000000;

// What the game's thread asks of the presenter thread.
struct Requests {
  bool titleChanged = false;
  std::string title;
  bool mouseChanged = false;
  int32_t mouseX = -1;
  int32_t mouseY = 0;
  int32_t mouseVisibility = -1;
  int32_t mouseClip = -1;
  uint64_t posted = 0;  // count of requests posted
  uint64_t done = 0;    // count of requests carried out
};

enum class OpenState { Pending, Open, Failed };

struct Presenter {
  std::thread thread;
  std::atomic<bool> stop{false};
  ScreenContext* screen = nullptr;
  bool fullScreen = false;

  std::mutex mutex;  // guards openState and requests
  std::condition_variable changed;
  OpenState openState = OpenState::Pending;
  Requests requests;

  // Presenter thread only.
  SDL_Window* window = nullptr;
  SDL_Surface* surface = nullptr;
  PictureTarget picture;  // where the frame buffer lands on the surface
  bool redrawAll = true;
  bool focused = false;
  std::array<uint8_t, keyStateCount> latched{};  // keys pressed since the last cycle
  std::vector<int32_t> keys;                     // key codes seen since the last cycle
};

Presenter presenter;

bool isFullScreen(SDL_Window* window) {
  return (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) != 0;
}
std::atomic<SDL_Window*> shownWindow{nullptr};

bool videoDriverShowsNothing() {
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver == nullptr || std::getenv("SDL_VIDEODRIVER") != nullptr) {
    return driver == nullptr;
  }
  return std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0;
}

// Takes the window's surface and works out where the picture goes on it.
bool attachSurface(Presenter& p) {
  p.surface = SDL_GetWindowSurface(p.window);
  // The frame buffer's 0xAARRGGBB pixels go over unchanged, so the surface must match.
  if (p.surface == nullptr || (p.surface->format->format != SDL_PIXELFORMAT_RGB888 &&
                               p.surface->format->format != SDL_PIXELFORMAT_ARGB8888)) {
    p.surface = nullptr;
    return false;
  }
  bool full = isFullScreen(p.window);
  p.picture = placePicture(static_cast<uint8_t*>(p.surface->pixels), p.surface->pitch, p.surface->w,
                           p.surface->h, *p.screen, full);
  SDL_FillRect(p.surface, nullptr, borderColour);
  p.redrawAll = true;
  return true;
}

bool createWindow(Presenter& p, int32_t refreshRate) {
  const ScreenContext& s = *p.screen;
  uint32_t flags = SDL_WINDOW_RESIZABLE | (p.fullScreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
  p.window = SDL_CreateWindow(windowTitle().c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                              s.width, s.height, flags);
  if (p.window == nullptr) {
    return false;
  }
  SDL_DisplayMode mode{};
  int32_t display = SDL_GetWindowDisplayIndex(p.window);
  int32_t rate = SDL_GetCurrentDisplayMode(display, &mode) == 0 ? mode.refresh_rate : 0;
  if (refreshRate != 0 && rate != refreshRate) {
    return false;  // a desktop window cannot change the display's rate
  }
  p.screen->refreshRate = rate;
  p.screen->fullScreen = isFullScreen(p.window);
  p.screen->presenterName = std::string("SDL window surface (") + SDL_GetCurrentVideoDriver() + ")";
  return attachSurface(p);
}

void closeWindow(Presenter& p) {
  shownWindow = nullptr;
  if (p.window != nullptr) {
    SDL_DestroyWindow(p.window);
    p.window = nullptr;
  }
  p.surface = nullptr;
}

// Switches between full screen and a window of the screen's size; the previous state comes
// back when the new one cannot be had.
void toggleFullScreen(Presenter& p) {
  bool full = isFullScreen(p.window);
  if (SDL_SetWindowFullscreen(p.window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) {
    SDL_SetWindowFullscreen(p.window, full ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
  }
  if (full) {
    SDL_RestoreWindow(p.window);
    SDL_SetWindowSize(p.window, p.screen->width, p.screen->height);
  }
  std::lock_guard lock(screenLock);
  p.screen->fullScreen = isFullScreen(p.window);
  clearKeyStates();
  p.latched.fill(0);
  p.surface = nullptr;  // taken again on the next cycle
}

void carryOutRequests(Presenter& p) {
  Requests now;
  {
    std::lock_guard lock(p.mutex);
    now = p.requests;
    p.requests.titleChanged = false;
    p.requests.mouseChanged = false;
  }
  if (now.titleChanged) {
    SDL_SetWindowTitle(p.window, now.title.c_str());
  }
  if (now.mouseChanged) {
    if (now.mouseVisibility >= 0) {
      SDL_ShowCursor(now.mouseVisibility > 0 ? SDL_ENABLE : SDL_DISABLE);
    }
    if (now.mouseClip >= 0) {
      SDL_SetWindowGrab(p.window, now.mouseClip > 0 ? SDL_TRUE : SDL_FALSE);
    }
    if (now.mouseX >= 0) {
      int32_t x = p.picture.left + now.mouseX * p.picture.width / p.screen->width;
      int32_t y = p.picture.top + now.mouseY * p.picture.height / p.screen->height;
      SDL_WarpMouseInWindow(p.window, x, y);
    }
  }
  if (now.posted != now.done) {
    std::lock_guard lock(p.mutex);
    p.requests.done = now.posted;
    p.changed.notify_all();
  }
}

void noteKeyDown(Presenter& p, const SDL_KeyboardEvent& key) {
  int32_t scan = setOneScanCode(key.keysym.scancode);
  if (scan >= 0) {
    p.latched[scan] = 1;
  }
  int32_t code = keyPressCode(key.keysym);
  if (code != 0) {
    p.keys.push_back(code);
  }
}

void handleWindowEvent(Presenter& p, const SDL_WindowEvent& event) {
  switch (event.event) {
    case SDL_WINDOWEVENT_CLOSE:
      p.keys.push_back(closeKeyCode);
      break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
    case SDL_WINDOWEVENT_FOCUS_LOST: {
      p.focused = event.event == SDL_WINDOWEVENT_FOCUS_GAINED;
      p.latched.fill(0);
      std::lock_guard lock(screenLock);
      clearKeyStates();
      break;
    }
    case SDL_WINDOWEVENT_MAXIMIZED:
      if (!isFullScreen(p.window)) {
        toggleFullScreen(p);
      }
      break;
    case SDL_WINDOWEVENT_SIZE_CHANGED:
      p.surface = nullptr;
      break;
    case SDL_WINDOWEVENT_EXPOSED:
      p.redrawAll = true;
      break;
    default:
      break;
  }
}

void pumpEvents(Presenter& p) {
  SDL_Event event;
  while (SDL_PollEvent(&event) != 0) {
    switch (event.type) {
      case SDL_KEYDOWN: {
        const SDL_Keysym& key = event.key.keysym;
        bool altEnter =
            (key.sym == SDLK_RETURN || key.sym == SDLK_KP_ENTER) && (key.mod & KMOD_ALT) != 0;
        if (altEnter) {
          if (event.key.repeat == 0) {
            toggleFullScreen(p);
          }
        } else {
          noteKeyDown(p, event.key);
        }
        break;
      }
      case SDL_TEXTINPUT:
        for (int32_t code : codePage437Codes(event.text.text)) {
          p.keys.push_back(code);
        }
        break;
      case SDL_WINDOWEVENT:
        handleWindowEvent(p, event.window);
        break;
      case SDL_RENDER_TARGETS_RESET:
      case SDL_RENDER_DEVICE_RESET:
        p.redrawAll = true;
        break;
      default:
        break;
    }
  }
}

// The key states of this cycle: what is held now, and what was pressed since the last one.
// The caller holds screenLock.
void refreshKeyStates(Presenter& p) {
  if (!p.focused) {
    return;
  }
  int32_t count = 0;
  const uint8_t* held = SDL_GetKeyboardState(&count);
  std::array<uint8_t, keyStateCount> down = p.latched;
  for (int32_t sdl = 0; sdl < count; ++sdl) {
    int32_t scan = held[sdl] ? setOneScanCode(SDL_Scancode(sdl)) : -1;
    if (scan >= 0) {
      down[scan] = 1;
    }
  }
  for (int32_t scan = 0; scan < keyStateCount; ++scan) {
    setKeyState(scan, down[scan] != 0);
  }
  p.latched.fill(0);
}

// Copies the changed rows onto the surface. The caller holds screenLock.
std::vector<SDL_Rect> copyDirtyRows(Presenter& p) {
  std::vector<SDL_Rect> rects;
  if (SDL_MUSTLOCK(p.surface) && SDL_LockSurface(p.surface) != 0) {
    return rects;
  }
  for (const PictureBand& band : copyChangedRows(*p.screen, p.picture, p.redrawAll)) {
    rects.push_back({band.left, band.top, band.width, band.height});
  }
  if (SDL_MUSTLOCK(p.surface)) {
    SDL_UnlockSurface(p.surface);
  }
  return rects;
}

// One presenting cycle: requests, events, key states, the changed rows, the present.
void presentCycle(Presenter& p) {
  carryOutRequests(p);
  pumpEvents(p);
  bool wholeSurface = p.redrawAll || p.surface == nullptr;
  if (p.surface == nullptr && !attachSurface(p)) {
    return;
  }
  std::vector<SDL_Rect> bands;
  {
    std::lock_guard lock(screenLock);
    for (int32_t code : p.keys) {
      pushKey(code);
    }
    p.keys.clear();
    refreshKeyStates(p);
    bands = copyDirtyRows(p);
    p.redrawAll = false;
  }
  if (wholeSurface) {
    SDL_UpdateWindowSurface(p.window);
  } else if (!bands.empty()) {
    SDL_UpdateWindowSurfaceRects(p.window, bands.data(), int32_t(bands.size()));
  }
}

void reportOpen(Presenter& p, OpenState state) {
  std::lock_guard lock(p.mutex);
  p.openState = state;
  p.changed.notify_all();
}

void runPresenter(int32_t refreshRate) {
  Presenter& p = presenter;
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    reportOpen(p, OpenState::Failed);
    return;
  }
  if (videoDriverShowsNothing() || !createWindow(p, refreshRate)) {
    closeWindow(p);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    reportOpen(p, OpenState::Failed);
    return;
  }
  shownWindow = p.window;
  p.focused = (SDL_GetWindowFlags(p.window) & SDL_WINDOW_INPUT_FOCUS) != 0;
  SDL_StartTextInput();
  reportOpen(p, OpenState::Open);
  while (!p.stop) {
    std::this_thread::sleep_for(std::chrono::milliseconds(cycleMs));
    presentCycle(p);
  }
  closeWindow(p);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

void stopPresenter() {
  if (presenter.thread.joinable()) {
    presenter.stop = true;
    presenter.thread.join();
  }
  presenter.stop = false;
}

bool openSdl(ScreenContext& screen, bool fullScreen, int32_t refreshRate) {
  stopPresenter();
  Presenter& p = presenter;
  p.screen = &screen;
  p.fullScreen = fullScreen;
  p.openState = OpenState::Pending;
  p.requests = {};
  p.redrawAll = true;
  p.latched.fill(0);
  p.keys.clear();
  // SDL keeps per-thread data (its error text) that only its own threads free at their end.
  p.thread = std::thread([refreshRate] {
    runPresenter(refreshRate);
    SDL_TLSCleanup();
  });
  std::unique_lock lock(p.mutex);
  p.changed.wait(lock, [&] { return p.openState != OpenState::Pending; });
  bool opened = p.openState == OpenState::Open;
  lock.unlock();
  if (!opened) {
    p.thread.join();
  }
  return opened;
}

void closeSdl() {
  stopPresenter();
}

// Posts a request and waits until the presenter has carried it out.
template <typename Change>
void request(Change change) {
  Presenter& p = presenter;
  std::unique_lock lock(p.mutex);
  change(p.requests);
  uint64_t ticket = ++p.requests.posted;
  p.changed.wait_for(lock, requestTimeout, [&] { return p.requests.done >= ticket || p.stop; });
}

void setSdlTitle(const std::string& title) {
  request([&](Requests& r) {
    r.titleChanged = true;
    r.title = title;
  });
}

void setSdlMouse(int32_t x, int32_t y, int32_t visibility, int32_t clip) {
  request([&](Requests& r) {
    r.mouseChanged = true;
    r.mouseX = x;
    r.mouseY = y;
    r.mouseVisibility = visibility;
    r.mouseClip = clip;
  });
}

// The window surface has no retrace to wait for.
bool sdlRetrace() {
  return false;
}

void* sdlWindow() {
  return shownWindow.load();
}

// Asks the desktop on a thread of its own, as every video call belongs off the game's thread.
bool sdlDesktop(ScreenInfo& info) {
  bool found = false;
  std::thread query([&] {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
      return;
    }
    SDL_DisplayMode mode{};
    if (!videoDriverShowsNothing() && SDL_GetDesktopDisplayMode(0, &mode) == 0) {
      info.width = mode.w;
      info.height = mode.h;
      info.bitsPerPixel = int32_t(SDL_BITSPERPIXEL(mode.format));
      info.refreshRate = mode.refresh_rate;
      found = true;
    }
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  });
  query.join();
  return found;
}

const PresenterBackend sdlSurfacePresenter = {
    "SDL window surface", openSdl,    closeSdl,  setSdlTitle,
    setSdlMouse,          sdlRetrace, sdlWindow, sdlDesktop,
};

}  // namespace

std::vector<const PresenterBackend*> platformPresenterBackends() {
  return {&sdlSurfacePresenter};
}
