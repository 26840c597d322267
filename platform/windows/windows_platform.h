#pragma once

// The Windows platform: a window of the Win32 API (full screen as a borderless window the
// size of the monitor), the picture put with GDI, the retrace from DXGI or the desktop
// compositor, the window's key messages and XInput controllers, QueryPerformanceCounter and
// high-resolution waitable timers, MessageBoxA, and DirectSound for the sound output.
//
// It runs on the game's thread alone: the window belongs to that thread, and its messages are
// taken wherever the game waits (the retrace, its pauses, a wait for a key) and whenever it
// takes a frame's input.

#include "platform/platform.h"

extern const Platform windowsPlatform;

// Puts windowsPlatform in force; the programs' entries call it first.
void useWindowsPlatform();
