#pragma once

// The one seam between the game's subsystems and the machine they run on: a record of hooks
// that a platform fills in. The desktop (SDL, X11, Wayland, OpenAL), the headless runs and the
// tests each provide one record; display/, game/ and sound/ reach the machine only through it.

#include <cstdint>
#include <initializer_list>
#include <string>

struct ScreenContext;
struct ScreenInfo;
struct FrameInput;
struct SoundOutput;

// How a retrace wait went: on the display's vertical blank, with the counter of that blank
// (msc), or not at all, and the caller pauses for a retrace's length instead. A platform that
// knows when the next vblank comes may return a margin ahead of it rather than at the blank, so
// that the frame's step runs with the freshest keys just before its picture is taken.
struct RetraceWait {
  bool onVblank = false;
  uint64_t msc = 0;
  // How long before the next vblank the wait returned; 0 when it returned at the vblank.
  int64_t stepMarginNs = 0;
  // The step before this wait began that late and missed its vblank.
  bool lateStep = false;
};

// The longest time of the awaitKey hook that means no limit.
constexpr int32_t untilKeyArrives = -1;

struct Platform {
  const char* name;

  // --- The screen. Every hook but desktopInfo is called only while a screen is open.
  // Opens the display for `screen` in the state asked (full screen or window) and starts
  // showing it; false when it cannot. On success it fills screen.refreshRate,
  // screen.fullScreen and screen.presenterName. The screen tries the requested state first
  // and then the other; a platform with more than one way to show tries them in turn
  // (openWithFirstOf).
  bool (*openScreen)(ScreenContext& screen, bool fullScreen, int32_t refreshRate);
  // Stops showing and closes the display. Called without screenLock held.
  void (*closeScreen)();
  // Size, depth and refresh rate of the desktop; false when there is none.
  bool (*desktopInfo)(ScreenInfo& info);
  // Has the changed rows shown at the next vertical retrace and returns once it has come; not
  // on the vblank when this platform cannot tell the retrace (now), and the caller pauses.
  RetraceWait (*waitRetrace)();
  void (*setTitle)(const std::string& title);
  void (*setMouse)(int32_t x, int32_t y, int32_t visibility, int32_t clip);
  // The window's own handle (for the sound device and the error box), or nullptr.
  void* (*windowHandle)();

  // --- Input and time.
  // Moves what the player did since the last call into `input` (keys and key states; the
  // caller sets the timer's reading). Called on the game's thread at each retrace and pause.
  void (*takeInput)(FrameInput& input);
  // The monotonic counter in nanoseconds.
  int64_t (*clock)();
  // Sleeps for ms, or less when the display is lost meanwhile.
  void (*pause)(int32_t ms);
  // Sleeps until the player's input since the last take brings a key code, for ms at most
  // (untilKeyArrives: no limit), or less when the display is lost meanwhile.
  void (*awaitKey)(int32_t ms);

  // --- Services.
  // A short rumble of the game controllers that steer with `heldKey` (a scan code one of their
  // directions holds): the low- and high-frequency motors at `low` and `high` (of 65535) for
  // `ms`. It returns at once. nullptr where the platform has no controllers that rumble.
  void (*rumble)(int32_t heldKey, uint16_t low, uint16_t high, int32_t ms);
  // A modal error box with an OK button over `owner` (or none); returns once it is closed.
  // Where nothing can show it, the caption and text go to standard error.
  void (*showMessageBox)(void* owner, const char* text, const char* caption);
  // The sound output of this platform (platform/sound_output.h), or nullptr where it has
  // none: then the sound device does not open, as on a machine without a sound card.
  const SoundOutput* sound;
};

// The platform in force. Until a program or a test chooses one, this is a platform without a
// display: no screen opens, input is empty, the clock and the pauses are real, and boxes go
// to standard error.
const Platform& platform();
extern const Platform platformWithoutDisplay;
// Puts `chosen` in force; it must outlive its use. Called before the screen opens.
void usePlatform(const Platform& chosen);

// Shared by the platforms.
// The monotonic counter in nanoseconds.
int64_t steadyClockNs();
// A box where nothing can show one: the caption and the text go to standard error.
void showBoxOnStandardError(void* owner, const char* text, const char* caption);

// One way for a platform to show the screen, as openScreen.
using ScreenOpener = bool (*)(ScreenContext& screen, bool fullScreen, int32_t refreshRate);
// Tries `openers` in order, each at `refreshRate` and then, when that was not 0 and failed,
// at the display's own rate. True once one has opened.
bool openWithFirstOf(std::initializer_list<ScreenOpener> openers, ScreenContext& screen,
                     bool fullScreen, int32_t refreshRate);
