#pragma once

// The seam between the screen and whatever shows it. setScreenMode tries the back ends in
// order, each first in the requested state (full screen or window) and then in the other.

#include <cstdint>
#include <string>
#include <vector>

#include "display/screen.h"

// How a retrace wait went: on the display's vertical blank, with the counter of that blank
// (msc), or not at all, and the caller sleeps instead.
struct RetraceWait {
  bool onVblank = false;
  uint64_t msc = 0;
};

struct PresenterBackend {
  const char* name;
  // Opens the display for `screen` and starts showing it; false when it cannot.
  // On success it fills screen.refreshRate, screen.fullScreen and screen.presenterName.
  bool (*open)(ScreenContext& screen, bool fullScreen, int32_t refreshRate);
  // Stops showing and closes the display. Called without screenLock held.
  void (*close)();
  void (*setTitle)(const std::string& title);
  void (*setMouse)(int32_t x, int32_t y, int32_t visibility, int32_t clip);
  // Blocks until the next vertical retrace has come and the changed rows are shown; not on the
  // vblank when this back end cannot tell the retrace (now), and the caller sleeps instead.
  RetraceWait (*waitRetrace)();
  // Platform handle of the window, or nullptr.
  void* (*windowHandle)();
  // Size, depth and refresh rate of the desktop; false when there is none.
  bool (*desktopInfo)(ScreenInfo& info);
};

// Replaces the list of back ends that setScreenMode tries, in order.
void usePresenterBackends(std::vector<const PresenterBackend*> backends);

// The real back ends of this platform, best first.
std::vector<const PresenterBackend*> platformPresenterBackends();

// Names the windows the real back ends open after the program's desktop entry (nullptr: they
// keep the program's name). It sets the environment, so it is called before any other thread
// starts.
void nameWindowsAfterDesktopEntry(const char* desktopName);

// Shows nothing and keeps every dirty-row mark; its retrace returns at once and is counted.
// Tests draw on it.
extern const PresenterBackend memoryPresenter;
int64_t memoryPresenterRetraces();

// Shows nothing either, but has a vblank of its own every 16 ms on a thread of its own, which
// answers the retrace waits the way a presenter does: the marked rows are taken (their marks
// cleared, their numbers kept in the copy's record) and then the wait returns. With the vblanks
// stopped (a minimised window) the waits are given up.
extern const PresenterBackend memoryVblankPresenter;
// The rows of every copy since the back end opened, in order.
std::vector<std::vector<int32_t>> memoryVblankCopies();
void stopMemoryVblanks(bool stopped);
