#pragma once

// The desktop platform: an SDL window shown by a presenter thread, on the X Present vblank
// where the server has it, with the keyboard and game controllers, the SDL error box, the
// OpenAL sound output and a real clock. The programs put it in force at their start.

#include "platform/platform.h"

extern const Platform desktopPlatform;

// Puts the desktop platform in force; a broken pipe to the display no longer ends the process.
void useDesktopPlatform();

// Names the windows after the program's desktop entry (nullptr: they keep the program's name),
// as the X11 class and instance and as the Wayland app id. It sets the environment, so it is
// called before any other thread starts.
void nameWindowsAfterDesktopEntry(const char* desktopName);
