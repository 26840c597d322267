#include <pthread.h>

#include <algorithm>
#include <cstring>

#include "platform/desktop/message_box.h"
#include "platform/desktop/presenter.h"
#include "platform/desktop/sdl_gamepad.h"
#include "platform/desktop/wayland_display_watch.h"
#include "platform/desktop/x11_display_watch.h"
#include "platform/display_lost.h"
#include "platform/pending_input.h"

// The presenter thread: its start, its cycles and its end.

std::atomic<SDL_Window*> shownWindow{nullptr};

namespace {

// With game controllers open the pump reads them; without, it looks for new ones now and then.
constexpr auto longestWithoutPumpWithGamepads = std::chrono::milliseconds(100);
constexpr auto longestWithoutPump = std::chrono::seconds(1);
// SDL hands a change of focus over only at a pump some 200 ms after it came.
constexpr auto followUpPumpDelay = std::chrono::milliseconds(250);

PresenterClock::time_point nextPumpDue(const Presenter& p) {
  auto due = p.lastPump + (gamepadsOpen() ? longestWithoutPumpWithGamepads : longestWithoutPump);
  return p.followUpPump.has_value() ? std::min(due, *p.followUpPump) : due;
}

// One pump, then every event it queued (SDL_PollEvent would pump again for each one); the
// keys go over to the game at once. A pump that brought input from the connection is followed
// by one more a little later.
void pumpEvents(Presenter& p) {
  SDL_PumpEvents();
  SDL_Event event;
  while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) {
    meetWindowRequest(p, takeEvent(p.intake, event));
  }
  handOverKeys(p);
  p.lastPump = PresenterClock::now();
  p.followUpPump.reset();
  if (p.inputWaiting) {
    p.followUpPump = p.lastPump + followUpPumpDelay;
  }
  p.inputWaiting = false;
}

// Without X11 to ask, every cycle pumps; so does every wake-up while a game controller is open,
// as the pump is where SDL reads the controllers.
bool eventsDue(const Presenter& p) {
  if (p.x11 == nullptr) {
    return PresenterClock::now() >= p.nextCycle;
  }
  return p.inputWaiting || gamepadsOpen() || PresenterClock::now() >= nextPumpDue(p);
}

// The one place where the thread decides to stop.
bool shouldStop(Presenter& p) {
  std::lock_guard lock(p.mutex);
  return p.stopAsked;
}

// Sleeps until input on the window's connection, news of the vblank, a rousing or a pump that
// is due (without X11: the next cycle); events that an earlier reply already brought in need
// no sleep.
void sleepUntilDue(Presenter& p) {
  p.vblankReady = false;
  if (p.x11 != nullptr && x11EventsQueued(*p.x11)) {
    p.inputWaiting = true;
    return;
  }
  PresenterClock::time_point deadline = p.x11 != nullptr ? nextPumpDue(p) : p.nextCycle;
  bool watching = p.vblankClock && presenterWatches(presenterRetraceGate());
  WatchedInput inputs[] = {{p.x11 != nullptr ? x11EventFd(*p.x11) : -1},
                           {watching ? vblankFd(*p.x11) : -1}};
  sleepUntil(p.wake, inputs, deadline);
  p.inputWaiting = p.inputWaiting || inputs[0].ready;
  p.vblankReady = inputs[1].ready;
}

// A new image's pages are made as it is first written, which takes milliseconds for a large
// one: a thread of its own writes it while the window manager maps the window.
std::thread warmUpImage(Presenter& p) {
  if (!p.ownImage) {
    return {};
  }
  const X11Image& image = x11Image(*p.x11);
  return std::thread([pixels = image.pixels, size = size_t(image.pitch) * size_t(image.height)] {
    std::memset(pixels, 0, size);
  });
}

// The controllers (an input-device scan) wait until the window has shown its first picture,
// which they would only delay.
void startTheRest(Presenter& p) {
  openGamepads();
  p.restStarted = true;
  pumpEvents(p);  // the controllers plugged in already come as events
}

// While the copies do not follow the retrace: what the game drew goes to the window once the
// game has paused or waits for a key, and all of it after an expose or a resize (without X11
// at the thread's own cycle).
void showChanges(Presenter& p) {
  bool asked = p.showAsked.exchange(false);
  if (p.x11 == nullptr) {
    if (PresenterClock::now() < p.nextCycle) {
      return;
    }
    p.nextCycle = std::max(p.nextCycle + presenterCycle, PresenterClock::now());
  } else if (!asked && !p.redrawAll && p.attached) {
    return;
  }
  Frame frame = takeFrame(p);
  showFrame(p, frame);
  if (!sendFrame(p)) {
    stopVblankWatch(p);
  }
}

void runCycles(Presenter& p) {
  RetraceGate& gate = presenterRetraceGate();
  p.nextCycle = PresenterClock::now() + presenterCycle;
  p.lastPump = PresenterClock::now();
  while (!shouldStop(p)) {
    sleepUntilDue(p);
    carryOutRequests(p);
    if (eventsDue(p)) {
      pumpEvents(p);
      checkWaylandConnection();
    }
    if (displayLost()) {
      break;  // nothing more goes to a display that is gone
    }
    followRetrace(p);
    if (!copiesFollowRetrace(gate)) {
      showChanges(p);
    }
    // Once a whole picture has gone out.
    if (!p.restStarted && p.attached && !p.redrawAll) {
      startTheRest(p);
    }
  }
  stopVblankWatch(p);
}

void report(Presenter& p, OpenState state) {
  std::lock_guard lock(p.mutex);
  p.openState = state;
  p.changed.notify_all();
}

void reportEnded(Presenter& p) {
  std::lock_guard lock(p.mutex);
  p.ended = true;
  p.changed.notify_all();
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

// The window and its X11 side: true once the picture has its place.
bool showWindow(Presenter& p) {
  if (videoDriverShowsNothing() || !createWindow(p)) {
    return false;
  }
  watchX11Window(p.window);
  watchWaylandWindow(p.window);
  shownWindow = p.window;
  p.x11 = openX11Window(p.window, p.vblankWanted);
  p.vblankClock = p.x11 != nullptr && hasVblankClock(*p.x11);
  return attachPicture(p);
}

// SDL maps the window and then waits for the map without a bound: a window manager that lets
// the map request go unanswered would hold the presenter there for good. On X11 the window is
// mapped here first, with a bound, and SDL finds it mapped. One never mapped is left to the
// window manager: the game goes on, as without one, and SDL takes it as shown once it maps.
void showOnScreen(Presenter& p) {
  if (p.x11 == nullptr || mapX11Window(*p.x11)) {
    SDL_ShowWindow(p.window);
  }
}

void namePresenter(Presenter& p) {
  if (p.ownImage) {
    p.shown.presenterName =
        std::string("SDL window (") + SDL_GetCurrentVideoDriver() + ") with an MIT-SHM image";
  }
  if (p.vblankClock) {
    p.shown.presenterName += " on the X Present vblank";
    constexpr int64_t nsPerSecond = 1'000'000'000;
    int32_t rate = p.shown.refreshRate;
    openGate(presenterRetraceGate(), rate > 0 ? nsPerSecond / rate : 0);
  }
}

void runPresenter() {
  Presenter& p = thePresenter();
  pthread_setname_np(pthread_self(), "presenter");
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  steerClearOfSeatlessWayland();
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    report(p, OpenState::Failed);
    return;
  }
  chooseWindowSurfaceKind();
  if (!showWindow(p)) {
    closeVideo(p);
    report(p, OpenState::Failed);
    return;
  }
  namePresenter(p);
  report(p, OpenState::Open);
  std::thread warming = warmUpImage(p);
  showOnScreen(p);
  if (warming.joinable()) {
    warming.join();
  }
  if (p.showAsked) {
    showChanges(p);  // the game's first picture, done while the window was mapped
  }
  p.intake.focused = (SDL_GetWindowFlags(p.window) & SDL_WINDOW_INPUT_FOCUS) != 0;
  {
    std::lock_guard lock(pendingInputLock);
    setInputFocus(p.intake.focused);
  }
  SDL_StartTextInput();
  runCycles(p);
  reportEnded(p);
  closeVideo(p);
}

// A fresh start for the thread's record.
void resetPresenter(Presenter& p, const ScreenRequest& request, bool vblank) {
  p.vblankWanted = vblank;
  p.request = request;
  p.shown = {};
  p.openState = OpenState::Pending;
  p.ended = false;
  p.requests = {};
  p.redrawAll = true;
  p.restStarted = false;
  p.followUpPump.reset();
  p.showAsked = false;
  p.intake.latched.fill(0);
  p.intake.keys.clear();
}

}  // namespace

// Its thread is stopped when the screen closes, which the program's end does before the exit.
Presenter& thePresenter() {
  static Presenter presenter;
  return presenter;
}

RetraceGate& presenterRetraceGate() {
  static RetraceGate gate;
  return gate;
}

void stopPresenter() {
  Presenter& p = thePresenter();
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

bool openPresenter(const ScreenRequest& request, ScreenShown& shown, bool vblank) {
  stopPresenter();
  if (displayLost()) {
    return false;  // the display that went away does not come back for this program
  }
  Presenter& p = thePresenter();
  resetPresenter(p, request, vblank);
  if (!openWakeSignal(p.wake)) {
    return false;
  }
  setErrorBoxRoute(showBoxOnPresenterThread);
  // SDL keeps per-thread data (its error text) that only its own threads free at their end.
  p.thread = std::thread([] {
    runPresenter();
    SDL_TLSCleanup();
  });
  std::unique_lock lock(p.mutex);
  p.changed.wait(lock, [&] { return p.openState != OpenState::Pending; });
  bool opened = p.openState == OpenState::Open;
  if (opened) {
    shown = p.shown;
  }
  lock.unlock();
  if (!opened) {
    p.thread.join();
    closeWakeSignal(p.wake);
  }
  return opened;
}
