#pragma once

// The Windows platform: a window of the Win32 API (full screen as a borderless window the
// size of the monitor), the picture put with GDI, the retrace from DXGI or the desktop
// compositor, the window's key messages and XInput controllers, QueryPerformanceCounter and
// high-resolution waitable timers, MessageBoxA, and DirectSound for the sound output.
//
// It runs on the game's thread alone: the window belongs to that thread, and its messages are
// taken wherever the game waits (the retrace, its pauses, a wait for a key) and whenever it
// takes a frame's input.

#include <string>
#include <vector>

#include "platform/platform.h"

extern const Platform windowsPlatform;

// Puts windowsPlatform in force; the programs' entries call it first.
void useWindowsPlatform();

// The program's arguments as UTF-8, from the wide command line (the narrow one loses every
// character outside the system's code page), with the C-style list of them.
struct WindowsArguments {
  std::vector<std::string> texts;
  std::vector<char*> values;  // argv: the texts, then nullptr
  int count() const { return int(texts.size()); }
};
WindowsArguments windowsArguments();
