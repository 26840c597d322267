#include <SDL2/SDL.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "display/display_lost.h"
#include "display/input.h"
#include "display/picture_copy.h"
#include "display/presenter.h"
#include "display/presenter_wake.h"
#include "display/retrace_gate.h"
#include "display/sdl_gamepad.h"
#include "display/sdl_keys.h"
#include "display/wayland_display_watch.h"
#include "display/window_icon.h"
#include "display/x11_display_watch.h"
#include "display/x11_window.h"
#include "platform/message_box.h"

// The presenter shows the frame buffer in an SDL window through the window surface, so that
// only the changed rows travel to the display: without a GPU this is far cheaper than a
// renderer. It is the only code that calls SDL's video functions, all on its own thread.
//
// The thread sleeps in one place (sleepUntilDue) until its next cycle, until the window's
// connection has input, until the vblank it watches has come, or until the game's thread
// rouses it with work (runOnPresenter). Events are pumped only when the connection has some,
// and at least every 100 ms.
//
// On X11 with the Present extension the copies follow the retrace while the game waits for
// it: at each vblank the presenter copies the marked rows and then lets the game's waitRetrace
// return, puts the rows on the window through its own shared-memory image (SDL's surface
// update would wait for a reply) and asks for the next vblank, so in play one wake-up per
// frame serves the vblank, the input and the copy. While the game does not wait for retraces
// (prompts, pauses) the presenter copies on its own 10 ms cycle.

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto cycle = std::chrono::milliseconds(10);
constexpr auto longestWithoutPump = std::chrono::milliseconds(100);
constexpr auto requestTimeout = std::chrono::seconds(2);
constexpr uint32_t borderColour = 0xFF000000;

struct Presenter;
using PresenterTask = std::function<void(Presenter&)>;

// Work the game's thread asks of the presenter thread, carried out in the order posted.
struct Requests {
  std::vector<PresenterTask> tasks;
  uint64_t posted = 0;  // count of tasks posted
  uint64_t done = 0;    // count of tasks carried out
};

enum class OpenState { Pending, Open, Failed };

struct Presenter {
  std::thread thread;
  ScreenContext* screen = nullptr;
  bool fullScreen = false;
  WakeSignal wake;

  std::mutex mutex;  // guards openState, requests, stopAsked and ended
  std::condition_variable changed;
  OpenState openState = OpenState::Pending;
  Requests requests;
  bool stopAsked = false;
  bool ended = false;         // the thread carries out no more tasks
  bool vblankWanted = false;  // this back end reports the vblank where it can

  // Presenter thread only.
  SDL_Window* window = nullptr;
  X11Window* x11 = nullptr;  // nullptr when the window is not on X11
  SDL_Surface* surface = nullptr;
  bool ownImage = false;  // the picture goes through the X11 image, not SDL's surface
  bool attached = false;  // the picture has its place on the surface or image
  PictureTarget picture;  // where the frame buffer lands on the surface
  bool redrawAll = true;
  bool focused = false;
  std::array<uint8_t, keyStateCount> latched{};  // keys pressed since the last cycle
  std::vector<int32_t> keys;                     // key codes seen since the last cycle
  Clock::time_point nextCycle;
  Clock::time_point lastPump;
  bool inputWaiting = false;  // the window's connection has events for the pump
  bool vblankClock = false;   // the window's vblank can be watched
  bool watching = false;      // told of the next vblank when it comes
};

// Never destroyed: an exit from anywhere must not meet a joinable thread in a destructor.
Presenter& presenter = *new Presenter;
RetraceGate retraceGate;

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

// Takes what the picture is copied onto and works out where the picture goes on it.
bool attachPicture(Presenter& p) {
  p.ownImage = attachOwnImage(p);
  p.attached = p.ownImage || attachSdlSurface(p);
  p.redrawAll = true;
  return p.attached;
}

void detachPicture(Presenter& p) {
  p.attached = false;
  p.surface = nullptr;
}

// A full-screen window is made without decorations: under Wayland, libdecor draws them for the
// window's first configure, and weston centres the first full-screen picture on a box that
// still holds them, so it shows shifted up and left with a black band on the right and bottom.
bool createWindow(Presenter& p, int32_t refreshRate) {
  const ScreenContext& s = *p.screen;
  uint32_t flags = SDL_WINDOW_RESIZABLE;
  if (p.fullScreen) {
    flags |= SDL_WINDOW_FULLSCREEN_DESKTOP | SDL_WINDOW_BORDERLESS;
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

// Switches between full screen and a window of the screen's size; the previous state comes
// back when the new one cannot be had. Only the window has decorations: they go before full
// screen is asked for (see createWindow) and come back once it is left; SDL changes them only
// outside full screen.
void toggleFullScreen(Presenter& p) {
  bool full = isFullScreen(p.window);
  if (!full) {
    SDL_SetWindowBordered(p.window, SDL_FALSE);
  }
  if (SDL_SetWindowFullscreen(p.window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) {
    SDL_SetWindowFullscreen(p.window, full ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
  }
  if (!isFullScreen(p.window)) {
    SDL_SetWindowBordered(p.window, SDL_TRUE);
  }
  if (full) {
    SDL_RestoreWindow(p.window);
    SDL_SetWindowSize(p.window, p.screen->width, p.screen->height);
  }
  std::lock_guard lock(screenLock);
  p.screen->fullScreen = isFullScreen(p.window);
  clearKeyStates();
  p.latched.fill(0);
  detachPicture(p);  // taken again on the next cycle
}

// Carries out the tasks posted so far and tells their posters.
void carryOutRequests(Presenter& p) {
  Requests now;
  {
    std::lock_guard lock(p.mutex);
    if (p.requests.tasks.empty()) {
      return;
    }
    now.tasks.swap(p.requests.tasks);
    now.posted = p.requests.posted;
  }
  for (PresenterTask& task : now.tasks) {
    task(p);
  }
  std::lock_guard lock(p.mutex);
  p.requests.done = now.posted;
  p.changed.notify_all();
}

// Queues a task and rouses the thread; the caller holds p.mutex and waits for the ticket.
uint64_t postTask(Presenter& p, PresenterTask task) {
  p.requests.tasks.push_back(std::move(task));
  rouse(p.wake);
  return ++p.requests.posted;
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
      detachPicture(p);
      break;
    case SDL_WINDOWEVENT_EXPOSED:
      p.redrawAll = true;
      break;
    default:
      break;
  }
}

// Every event of the window goes through here.
void dispatchEvent(Presenter& p, const SDL_Event& event) {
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
      takeGamepadEvent(event, p.latched, p.keys);
      break;
  }
}

// One pump, then every event it queued (SDL_PollEvent would pump again for each one).
void pumpEvents(Presenter& p) {
  SDL_PumpEvents();
  SDL_Event event;
  while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) {
    dispatchEvent(p, event);
  }
  p.lastPump = Clock::now();
  p.inputWaiting = false;
}

// Without X11 to ask, every cycle pumps; so it does while a game controller is open, as the
// pump is where SDL reads the controllers.
bool eventsDue(const Presenter& p) {
  return p.x11 == nullptr || p.inputWaiting || gamepadsOpen() ||
         Clock::now() - p.lastPump >= longestWithoutPump;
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
  addGamepadKeyStates(down);
  for (int32_t scan = 0; scan < keyStateCount; ++scan) {
    setKeyState(scan, down[scan] != 0);
  }
  p.latched.fill(0);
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

// What one copy put on the surface, for the present that follows it.
struct Frame {
  bool copied = false;
  bool wholeSurface = false;
  std::vector<SDL_Rect> bands;
};

// Key codes, key states and the changed rows, under screenLock.
Frame takeFrame(Presenter& p) {
  Frame frame;
  frame.wholeSurface = p.redrawAll || !p.attached;
  if (!p.attached && !attachPicture(p)) {
    return frame;
  }
  std::lock_guard lock(screenLock);
  for (int32_t code : p.keys) {
    pushKey(code);
  }
  p.keys.clear();
  refreshKeyStates(p);
  frame.bands = copyDirtyRows(p);
  frame.copied = true;
  p.redrawAll = false;
  return frame;
}

// Shows what the copy put on the surface; the lock is not held across it.
void showFrame(Presenter& p, const Frame& frame) {
  if (!frame.copied) {
    return;
  }
  if (p.ownImage) {
    const X11Image& image = x11Image(*p.x11);
    if (frame.wholeSurface) {
      putX11Image(*p.x11, 0, 0, image.width, image.height);
    } else {
      for (const SDL_Rect& band : frame.bands) {
        putX11Image(*p.x11, band.x, band.y, band.w, band.h);
      }
    }
    flushX11Image(*p.x11);
  } else if (frame.wholeSurface) {
    SDL_UpdateWindowSurface(p.window);
  } else if (!frame.bands.empty()) {
    SDL_UpdateWindowSurfaceRects(p.window, frame.bands.data(), int32_t(frame.bands.size()));
  }
}

// One cycle of the presenter's own clock.
void presentCycle(Presenter& p) {
  showFrame(p, takeFrame(p));
}

// The vblank cannot be watched any more: the waits sleep from now on, and the picture goes
// through SDL's surface.
void stopVblankWatch(Presenter& p) {
  p.vblankClock = false;
  p.watching = false;
  closeGate(retraceGate);
  if (p.ownImage) {
    p.ownImage = false;
    detachPicture(p);
  }
}

void watchNextVblank(Presenter& p) {
  if (askNextVblank(*p.x11)) {
    p.watching = true;
    noteWatching(retraceGate);
  } else {
    stopVblankWatch(p);
  }
}

// A vblank has come: with a wait asked, the marked rows are copied, the wait answered and the
// next vblank watched for; with none, the game has stopped waiting and the own cycle resumes.
void meetVblank(Presenter& p, uint64_t msc) {
  p.watching = false;
  if (!retraceWanted(retraceGate)) {
    p.nextCycle = Clock::now() + cycle;
    return;
  }
  Frame frame = takeFrame(p);
  answerRetrace(retraceGate, msc);
  showFrame(p, frame);
  watchNextVblank(p);
}

void followRetrace(Presenter& p) {
  if (!p.vblankClock) {
    return;
  }
  uint64_t msc = 0;
  switch (p.watching ? takeVblankNews(*p.x11, msc) : VblankNews::Quiet) {
    case VblankNews::Failed:
      stopVblankWatch(p);
      return;
    case VblankNews::Came:
      meetVblank(p, msc);
      break;
    case VblankNews::Quiet:
      break;
  }
  if (!p.watching && p.vblankClock && retraceAskedUnwatched(retraceGate)) {
    watchNextVblank(p);
  }
}

// The one place where the thread decides to stop.
bool shouldStop(Presenter& p) {
  std::lock_guard lock(p.mutex);
  return p.stopAsked;
}

// Sleeps until the next cycle (none while the copies follow the retrace), input on the
// window's connection, news of the vblank or a rousing; events that an earlier reply already
// brought in need no sleep.
void sleepUntilDue(Presenter& p, bool ownCycle) {
  if (p.x11 != nullptr && x11EventsQueued(*p.x11)) {
    p.inputWaiting = true;
    return;
  }
  Clock::time_point deadline = ownCycle ? p.nextCycle : Clock::time_point::max();
  if (p.x11 != nullptr) {
    deadline = std::min(deadline, p.lastPump + longestWithoutPump);
  }
  WatchedInput inputs[] = {{p.x11 != nullptr ? x11EventFd(*p.x11) : -1},
                           {p.watching ? vblankFd(*p.x11) : -1}};
  sleepUntil(p.wake, inputs, deadline);
  p.inputWaiting = p.inputWaiting || inputs[0].ready;
}

void runCycles(Presenter& p) {
  p.nextCycle = Clock::now() + cycle;
  p.lastPump = Clock::now();
  while (!shouldStop(p)) {
    sleepUntilDue(p, !copiesFollowRetrace(retraceGate));
    carryOutRequests(p);
    if (eventsDue(p)) {
      pumpEvents(p);
      checkWaylandConnection();
    }
    if (displayLost()) {
      break;  // nothing more goes to a display that is gone
    }
    followRetrace(p);
    if (!copiesFollowRetrace(retraceGate) && Clock::now() >= p.nextCycle) {
      presentCycle(p);
      p.nextCycle = std::max(p.nextCycle + cycle, Clock::now());
    }
  }
  stopVblankWatch(p);
}

void reportOpen(Presenter& p, OpenState state) {
  std::lock_guard lock(p.mutex);
  p.openState = state;
  p.changed.notify_all();
}

void reportEnded(Presenter& p) {
  std::lock_guard lock(p.mutex);
  p.ended = true;
  p.changed.notify_all();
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

// Closes what the presenter opened. After a loss nothing more goes to the display: a broken
// connection takes no requests, and SDL would wait for ever to see a destroyed window
// unmapped. The program is ending then.
void closeVideo(Presenter& p) {
  if (displayLost()) {
    return;
  }
  closeGamepads();
  closeWindow(p);
  stopWatchingX11();
  stopWatchingWayland();
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

void runPresenter(int32_t refreshRate) {
  Presenter& p = presenter;
  pthread_setname_np(pthread_self(), "presenter");
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    reportOpen(p, OpenState::Failed);
    return;
  }
  chooseWindowSurfaceKind();
  openGamepads();
  if (videoDriverShowsNothing() || !createWindow(p, refreshRate)) {
    closeVideo(p);
    reportOpen(p, OpenState::Failed);
    return;
  }
  watchX11Window(p.window);
  watchWaylandWindow(p.window);
  shownWindow = p.window;
  p.x11 = openX11Window(p.window, p.vblankWanted);
  p.vblankClock = p.x11 != nullptr && hasVblankClock(*p.x11);
  p.watching = false;
  if (!attachPicture(p)) {
    closeVideo(p);
    reportOpen(p, OpenState::Failed);
    return;
  }
  if (p.ownImage) {
    p.screen->presenterName =
        std::string("SDL window (") + SDL_GetCurrentVideoDriver() + ") with an MIT-SHM image";
  }
  if (p.vblankClock) {
    p.screen->presenterName += " on the X Present vblank";
    openGate(retraceGate);
  }
  p.focused = (SDL_GetWindowFlags(p.window) & SDL_WINDOW_INPUT_FOCUS) != 0;
  SDL_StartTextInput();
  reportOpen(p, OpenState::Open);
  runCycles(p);
  reportEnded(p);
  closeVideo(p);
}

void stopPresenter() {
  Presenter& p = presenter;
  if (p.thread.joinable()) {
    {
      std::lock_guard lock(p.mutex);
      p.stopAsked = true;
      p.changed.notify_all();
    }
    rouse(p.wake);
    p.thread.join();
  }
  closeWakeSignal(p.wake);
  p.stopAsked = false;
}

// The box is shown by the thread that made its window; the game's thread waits for as long
// as it is open. False when the presenter has no such window (any more).
bool showBoxOnPresenterThread(void* owner, const char* text, const char* caption) {
  Presenter& p = presenter;
  std::unique_lock lock(p.mutex);
  if (owner != shownWindow.load() || p.openState != OpenState::Open || p.ended) {
    return false;
  }
  uint64_t ticket =
      postTask(p, [text = std::string(text), caption = std::string(caption)](Presenter& shower) {
        showErrorBoxHere(shower.window, text.c_str(), caption.c_str());
      });
  p.changed.wait(lock, [&] { return p.requests.done >= ticket || p.ended; });
  return p.requests.done >= ticket;
}

bool openSdl(ScreenContext& screen, bool fullScreen, int32_t refreshRate, bool vblank) {
  stopPresenter();
  if (displayLost()) {
    return false;  // the display that went away does not come back for this program
  }
  Presenter& p = presenter;
  p.vblankWanted = vblank;
  p.screen = &screen;
  p.fullScreen = fullScreen;
  p.openState = OpenState::Pending;
  p.ended = false;
  p.requests = {};
  if (!openWakeSignal(p.wake)) {
    return false;
  }
  p.redrawAll = true;
  p.latched.fill(0);
  p.keys.clear();
  setErrorBoxRoute(showBoxOnPresenterThread);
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
    closeWakeSignal(p.wake);
  }
  return opened;
}

bool openSdlOnVblank(ScreenContext& screen, bool fullScreen, int32_t refreshRate) {
  return openSdl(screen, fullScreen, refreshRate, true);
}

bool openSdlTimed(ScreenContext& screen, bool fullScreen, int32_t refreshRate) {
  return openSdl(screen, fullScreen, refreshRate, false);
}

void closeSdl() {
  stopPresenter();
}

// Posts a task for the presenter thread and waits until it has been carried out. A task must
// own what it uses: after the time-out it may still run.
void runOnPresenter(PresenterTask task) {
  Presenter& p = presenter;
  std::unique_lock lock(p.mutex);
  uint64_t ticket = postTask(p, std::move(task));
  p.changed.wait_for(lock, requestTimeout,
                     [&] { return p.requests.done >= ticket || p.stopAsked || p.ended; });
}

void setSdlTitle(const std::string& title) {
  runOnPresenter([title](Presenter& p) { changeTitle(p, title); });
}

void setSdlMouse(int32_t x, int32_t y, int32_t visibility, int32_t clip) {
  runOnPresenter([=](Presenter& p) { changeMouse(p, x, y, visibility, clip); });
}

void rousePresenter() {
  rouse(presenter.wake);
}

RetraceWait sdlVblankRetrace() {
  return awaitRetrace(retraceGate, retracePatience, rousePresenter);
}

// Without the vblank the caller sleeps.
RetraceWait sdlTimedRetrace() {
  return {};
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

const PresenterBackend sdlVblankPresenter = {
    "SDL window surface on the vblank",
    openSdlOnVblank,
    closeSdl,
    setSdlTitle,
    setSdlMouse,
    sdlVblankRetrace,
    sdlWindow,
    sdlDesktop,
};

const PresenterBackend sdlTimedPresenter = {
    "SDL window surface", openSdlTimed,    closeSdl,  setSdlTitle,
    setSdlMouse,          sdlTimedRetrace, sdlWindow, sdlDesktop,
};

}  // namespace

// SDL 2.26 takes the X11 class and instance and the Wayland app id from these variables (and
// from nothing else) when its video starts; a name the user set stays.
void nameWindowsAfterDesktopEntry(const char* desktopName) {
  if (desktopName != nullptr) {
    setenv("SDL_VIDEO_X11_WMCLASS", desktopName, 0);
    setenv("SDL_VIDEO_WAYLAND_WMCLASS", desktopName, 0);
  }
}

// TABLO_NO_PRESENT=1 takes the vblank away, as on a server without the Present extension.
std::vector<const PresenterBackend*> platformPresenterBackends() {
  const char* noPresent = std::getenv("TABLO_NO_PRESENT");
  bool vblank = noPresent == nullptr || std::strcmp(noPresent, "1") != 0;
  return {vblank ? &sdlVblankPresenter : &sdlTimedPresenter};
}
