#pragma once

// The one seam between the game's subsystems and the machine they run on: a record of hooks
// that a platform fills in. The desktop (SDL, X11, Wayland, OpenAL), the page, the headless runs
// and the tests each provide one record; the shared code reaches the machine only through it.
// A platform is given the game's picture (read-only, with the rows changed since it last took
// them) to show at the retrace, and gives back one FrameInput a tick. What it needs besides:
// the key codes (platform/key_codes.h), the controllers' seats (platform/gamepad_seats.h), the
// picture's scaling into a window (platform/picture_copy.h), the pending input of keys that
// arrive on another thread (platform/pending_input.h), the display's loss
// (platform/display_lost.h) and the sound output (platform/sound_output.h).

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>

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

// The changed columns of one half of a picture row, inclusive; left > right where that half has
// not changed.
struct PictureSpan {
  int32_t left;
  int32_t right;
};
// A row's changes are kept apart for its left and its right half, so that changes on both sides
// (the two bats) travel as two short spans rather than one as wide as the screen.
constexpr int32_t pictureHalves = 2;
using PictureRowSpans = std::array<PictureSpan, pictureHalves>;

// The game's picture as a platform reads it: read-only, and valid only while the
// ScreenRequest's readPicture runs the platform's use of it.
struct Picture {
  int32_t width = 0;  // the mode's size
  int32_t height = 0;
  const uint32_t* pixels = nullptr;  // width * height pixels 0xAARRGGBB, row after row
  // One flag per row: changed since the platform last took the changes.
  const uint8_t* changedRows = nullptr;
  // Per row, where it is flagged: the changed columns of its halves.
  const PictureRowSpans* changedSpans = nullptr;
  int32_t halfStart = 0;  // the first column of the right half
};
using PictureUse = std::function<void(const Picture&)>;

// The screen a platform is asked to show.
struct ScreenRequest {
  int32_t width = 0;  // of the picture: the mode's
  int32_t height = 0;
  bool fullScreen = false;
  int32_t refreshRate = 0;  // Hz that the display must run at; 0 for its own
  // The picture at the largest whole multiple of its size that fits, with black borders,
  // instead of filling the screen.
  bool wholeMultiple = false;
  std::string title;  // of the window
  // Runs `use` with the picture while the game's drawing waits (any thread, while the screen is
  // open; never across a wait or a present); its changes then count as taken.
  void (*readPicture)(const PictureUse& use) = nullptr;
  // Whether the picture has changes not taken yet (any thread).
  bool (*pictureChanged)() = nullptr;
};

// What a platform opened for a ScreenRequest.
struct ScreenShown {
  int32_t refreshRate = 0;  // Hz, 0 when the display does not tell
  bool fullScreen = false;
  std::string presenterName;  // how the picture reaches the display, for the screen's info
};

// The desktop the screen would open on.
struct DesktopInfo {
  int32_t width = 0;
  int32_t height = 0;
  int32_t bitsPerPixel = 0;
  int32_t refreshRate = 0;
};

// The longest time of the awaitKey hook that means no limit.
constexpr int32_t untilKeyArrives = -1;

struct Platform {
  const char* name;

  // --- The screen. Every hook but desktopInfo is called only while a screen is open.
  // Opens the display for `request` in the state asked (full screen or window) and starts
  // showing its picture; false when it cannot. On success it fills `shown`. The screen tries
  // the requested state first and then the other; a platform with more than one way to show
  // tries them in turn (openWithFirstOf). The platform keeps what it needs of the request.
  bool (*openScreen)(const ScreenRequest& request, ScreenShown& shown);
  // Stops showing and closes the display.
  void (*closeScreen)();
  // Size, depth and refresh rate of the desktop; false when there is none.
  bool (*desktopInfo)(DesktopInfo& info);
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
using ScreenOpener = bool (*)(const ScreenRequest& request, ScreenShown& shown);
// Tries `openers` in order, each at `refreshRate` and then, when that was not 0 and failed,
// at the display's own rate. True once one has opened.
bool openWithFirstOf(std::initializer_list<ScreenOpener> openers, const ScreenRequest& request,
                     ScreenShown& shown);
