#pragma once

// The desktop platform: an SDL window shown by a presenter thread, on the X Present vblank
// where the server has it, with the keyboard and game controllers, the SDL error box and a
// real clock. The programs put it in force at their start.

#include "platform/platform.h"

extern const Platform desktopPlatform;

void useDesktopPlatform();
