#include <pthread.h>

#include <algorithm>

#include "display/display_lost.h"
#include "display/input.h"
#include "platform/desktop/message_box.h"
#include "platform/desktop/presenter.h"
#include "platform/desktop/sdl_gamepad.h"
#include "platform/desktop/wayland_display_watch.h"
#include "platform/desktop/x11_display_watch.h"

// The presenter thread: its start, its cycles and its end.

std::atomic<SDL_Window*> shownWindow{nullptr};

namespace {

constexpr auto longestWithoutPump = std::chrono::milliseconds(100);

// One pump, then every event it queued (SDL_PollEvent would pump again for each one).
void pumpEvents(Presenter& p) {
  SDL_PumpEvents();
  SDL_Event event;
  while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) {
    meetWindowRequest(p, takeEvent(p.intake, event));
  }
  p.lastPump = PresenterClock::now();
  p.inputWaiting = false;
}

// Without X11 to ask, every cycle pumps; so it does while a game controller is open, as the
// pump is where SDL reads the controllers.
bool eventsDue(const Presenter& p) {
  return p.x11 == nullptr || p.inputWaiting || gamepadsOpen() ||
         PresenterClock::now() - p.lastPump >= longestWithoutPump;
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
  PresenterClock::time_point deadline = ownCycle ? p.nextCycle : PresenterClock::time_point::max();
  if (p.x11 != nullptr) {
    deadline = std::min(deadline, p.lastPump + longestWithoutPump);
  }
  bool watching = p.vblankClock && presenterWatches(presenterRetraceGate());
  WatchedInput inputs[] = {{p.x11 != nullptr ? x11EventFd(*p.x11) : -1},
                           {watching ? vblankFd(*p.x11) : -1}};
  sleepUntil(p.wake, inputs, deadline);
  p.inputWaiting = p.inputWaiting || inputs[0].ready;
}

void runCycles(Presenter& p) {
  RetraceGate& gate = presenterRetraceGate();
  p.nextCycle = PresenterClock::now() + presenterCycle;
  p.lastPump = PresenterClock::now();
  while (!shouldStop(p)) {
    sleepUntilDue(p, !copiesFollowRetrace(gate));
    carryOutRequests(p);
    if (eventsDue(p)) {
      pumpEvents(p);
      checkWaylandConnection();
    }
    if (displayLost()) {
      break;  // nothing more goes to a display that is gone
    }
    followRetrace(p);
    if (!copiesFollowRetrace(gate) && PresenterClock::now() >= p.nextCycle) {
      showFrame(p, takeFrame(p));
      p.nextCycle = std::max(p.nextCycle + presenterCycle, PresenterClock::now());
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
bool showWindow(Presenter& p, int32_t refreshRate) {
  if (videoDriverShowsNothing() || !createWindow(p, refreshRate)) {
    return false;
  }
  watchX11Window(p.window);
  watchWaylandWindow(p.window);
  shownWindow = p.window;
  p.x11 = openX11Window(p.window, p.vblankWanted);
  p.vblankClock = p.x11 != nullptr && hasVblankClock(*p.x11);
  return attachPicture(p);
}

void namePresenter(Presenter& p) {
  if (p.ownImage) {
    p.screen->presenterName =
        std::string("SDL window (") + SDL_GetCurrentVideoDriver() + ") with an MIT-SHM image";
  }
  if (p.vblankClock) {
    p.screen->presenterName += " on the X Present vblank";
    openGate(presenterRetraceGate());
  }
}

void runPresenter(int32_t refreshRate) {
  Presenter& p = thePresenter();
  pthread_setname_np(pthread_self(), "presenter");
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    report(p, OpenState::Failed);
    return;
  }
  chooseWindowSurfaceKind();
  openGamepads();
  if (!showWindow(p, refreshRate)) {
    closeVideo(p);
    report(p, OpenState::Failed);
    return;
  }
  namePresenter(p);
  p.intake.focused = (SDL_GetWindowFlags(p.window) & SDL_WINDOW_INPUT_FOCUS) != 0;
  {
    std::lock_guard lock(screenLock);
    setInputFocus(p.intake.focused);
  }
  SDL_StartTextInput();
  report(p, OpenState::Open);
  runCycles(p);
  reportEnded(p);
  closeVideo(p);
}

// A fresh start for the thread's record.
void resetPresenter(Presenter& p, ScreenContext& screen, bool fullScreen, bool vblank) {
  p.vblankWanted = vblank;
  p.screen = &screen;
  p.fullScreen = fullScreen;
  p.openState = OpenState::Pending;
  p.ended = false;
  p.requests = {};
  p.redrawAll = true;
  p.intake.latched.fill(0);
  p.intake.keys.clear();
}

}  // namespace

Presenter& thePresenter() {
  static Presenter& presenter = *new Presenter;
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

bool openPresenter(ScreenContext& screen, bool fullScreen, int32_t refreshRate, bool vblank) {
  stopPresenter();
  if (displayLost()) {
    return false;  // the display that went away does not come back for this program
  }
  Presenter& p = thePresenter();
  resetPresenter(p, screen, fullScreen, vblank);
  if (!openWakeSignal(p.wake)) {
    return false;
  }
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
