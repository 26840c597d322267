#pragma once

// The seam between the screen and whatever shows it. setScreenMode tries the back ends in
// order, each first in the requested state (full screen or window) and then in the other.

#include <cstdint>
#include <string>
#include <vector>

#include "display/screen.h"

struct PresenterBackend {
  const char* name;
  // Opens the display for `screen` and starts showing it; false when it cannot.
  // On success it fills screen.refreshRate, screen.fullScreen and screen.presenterName.
  bool (*open)(ScreenContext& screen, bool fullScreen, int32_t refreshRate);
  // Stops showing and closes the display. Called without screenLock held.
  void (*close)();
  void (*setTitle)(const std::string& title);
  void (*setMouse)(int32_t x, int32_t y, int32_t visibility, int32_t clip);
  // Blocks until the next vertical retrace has been presented; false when this back end
  // cannot tell the retrace, and the caller sleeps instead.
  bool (*waitRetrace)();
  // Platform handle of the window, or nullptr.
  void* (*windowHandle)();
  // Size, depth and refresh rate of the desktop; false when there is none.
  bool (*desktopInfo)(ScreenInfo& info);
};

// Replaces the list of back ends that setScreenMode tries, in order.
void usePresenterBackends(std::vector<const PresenterBackend*> backends);

// The real back ends of this platform, best first.
std::vector<const PresenterBackend*> platformPresenterBackends();

// Shows nothing and keeps every dirty-row mark; its retrace returns at once and is counted.
// Tests draw on it.
extern const PresenterBackend memoryPresenter;
int64_t memoryPresenterRetraces();
