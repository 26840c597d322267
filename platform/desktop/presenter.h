#pragma once

// The desktop presenter: it shows the frame buffer in an SDL window through the window
// surface, so that only the changed rows travel to the display: without a GPU this is far
// cheaper than a renderer. It is the only code that calls SDL's video functions, all on its
// own thread.
//
// The thread sleeps in one place (presenter_thread.cpp) until the window's connection has
// input, until the vblank it watches has come, or until the game's thread rouses it with work
// (presenter_tasks.cpp) or with a picture to show; without X11 to watch, also until its next
// 10 ms cycle. Events are pumped only when the connection has some, once more a little later
// (SDL hands focus changes over late), and while game controllers are open every 100 ms (SDL
// reads them in the pump); a scan for controllers plugged in comes every second. Each pump
// hands the keys over to the game at once.
//
// On X11 with the Present extension the copies follow the retrace while the game waits for
// it (vblank_follower.cpp): at each vblank the presenter copies the marked rows and then lets
// the game's waitRetrace return, puts the rows on the window through its own shared-memory
// image (SDL's surface update would wait for a reply) and asks for the next vblank, all in one
// write, so in play one wake-up per frame serves the vblank and the copy. While the game does
// not wait for retraces (prompts, pauses) the presenter shows what the game drew once the game
// pauses or waits for a key (which rouse it), never half a drawing.

#include <SDL2/SDL.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/desktop/event_intake.h"
#include "platform/desktop/presenter_wake.h"
#include "platform/desktop/retrace_gate.h"
#include "platform/desktop/x11_window.h"
#include "platform/picture_copy.h"
#include "platform/platform.h"

using PresenterClock = std::chrono::steady_clock;

constexpr auto presenterCycle = std::chrono::milliseconds(10);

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
  // The screen asked for, with the way to read its picture; what was opened for it, written by
  // the presenter thread before it reports the window open.
  ScreenRequest request;
  ScreenShown shown;
  WakeSignal wake;

  std::mutex mutex;  // guards openState, requests, stopAsked and ended
  std::condition_variable changed;
  OpenState openState = OpenState::Pending;
  Requests requests;
  bool stopAsked = false;
  bool ended = false;         // the thread carries out no more tasks
  bool vblankWanted = false;  // this back end reports the vblank where it can
  // The game's thread pauses or waits for a key with a picture drawn: it is done, and goes to
  // the window unless a retrace wait takes it.
  std::atomic<bool> showAsked{false};

  // Presenter thread only.
  SDL_Window* window = nullptr;
  X11Window* x11 = nullptr;  // nullptr when the window is not on X11
  SDL_Surface* surface = nullptr;
  bool ownImage = false;  // the picture goes through the X11 image, not SDL's surface
  bool attached = false;  // the picture has its place on the surface or image
  // Where the frame buffer lands on the surface or on the image; the image is the picture's
  // size and lies at (imageLeft, imageTop) on the window of windowWidth x windowHeight.
  PictureTarget picture;
  int32_t imageLeft = 0;
  int32_t imageTop = 0;
  int32_t windowWidth = 0;
  int32_t windowHeight = 0;
  bool redrawAll = true;
  EventIntake intake;
  PresenterClock::time_point nextCycle;  // without X11: the next copy and pump
  PresenterClock::time_point lastPump;
  std::optional<PresenterClock::time_point> followUpPump;  // after a pump with input
  bool inputWaiting = false;  // the window's connection has events for the pump
  bool vblankReady = false;   // the vblank's connection has news
  bool vblankClock = false;   // the window's vblank can be watched
  bool restStarted = false;   // what the first picture does not need is open
};

// Never destroyed: an exit from anywhere must not meet a joinable thread in a destructor.
Presenter& thePresenter();
// Between the game's retrace waits and the presenter's watch of the vblank.
RetraceGate& presenterRetraceGate();
// The window the presenter shows, for the error box and the sound device; nullptr when none.
extern std::atomic<SDL_Window*> shownWindow;

// --- The thread (presenter_thread.cpp).
// Starts the presenter thread on the screen asked for; true once its window is open, with
// `shown` filled.
bool openPresenter(const ScreenRequest& request, ScreenShown& shown, bool vblank);
void stopPresenter();

// --- The window and its picture (presenter_window.cpp).
bool isFullScreen(SDL_Window* window);
bool videoDriverShowsNothing();
// Before SDL's video starts: keeps SDL off a Wayland compositor without a seat.
void steerClearOfSeatlessWayland();
// X11's own framebuffer, or Wayland's texture, behind the window surface.
void chooseWindowSurfaceKind();
bool createWindow(Presenter& p);
void closeWindow(Presenter& p);
// Takes what the picture is copied onto and works out where the picture goes on it.
bool attachPicture(Presenter& p);
void detachPicture(Presenter& p);
// Does what an event asks of the window.
void meetWindowRequest(Presenter& p, WindowRequest request);
void changeTitle(Presenter& p, const std::string& title);
void changeMouse(Presenter& p, int32_t x, int32_t y, int32_t visibility, int32_t clip);

// What one copy put on the surface or image, for the present that follows it.
struct Frame {
  bool copied = false;
  bool wholeSurface = false;
  std::vector<PictureBand> bands;  // on the surface or image
};
// Hands the key codes and key states over to the game, under pendingInputLock.
void handOverKeys(Presenter& p);
// Hands the keys over and copies the changed rows (through the request's readPicture).
Frame takeFrame(Presenter& p);
// Shows what the copy put on the surface; the lock is not held across it. On the X11 image
// the requests go out at the next flush (sendFrame).
void showFrame(Presenter& p, const Frame& frame);
// Sends what showFrame put on the X11 image; false when its connection broke.
bool sendFrame(Presenter& p);

// --- The vblank (vblank_follower.cpp).
// The vblank cannot be watched any more: the waits sleep from now on, and the picture goes
// through SDL's surface.
void stopVblankWatch(Presenter& p);
// Takes the vblank's news (once its connection is readable) and answers the game's wait, or
// starts watching for one.
void followRetrace(Presenter& p);

// --- Work for the thread (presenter_tasks.cpp).
// Carries out the tasks posted so far and tells their posters.
void carryOutRequests(Presenter& p);
// Posts a task for the presenter thread and waits until it has been carried out. A task must
// own what it uses: after the time-out it may still run.
void runOnPresenter(PresenterTask task);
// Posts a task for the presenter thread and returns at once; nothing once the thread has ended.
void postToPresenter(PresenterTask task);
// The error box is shown by the presenter thread while its window is open.
bool showBoxOnPresenterThread(void* owner, const char* text, const char* caption);
