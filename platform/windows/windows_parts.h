#pragma once

// What the files of the Windows platform give each other. Everything here runs on the game's
// thread, which owns the window.

#include <windows.h>

#include <cstdint>
#include <string>

#include "platform/platform.h"

struct FrameInput;

// --- The window (windows_window.cpp).
bool openWindowsScreen(const ScreenRequest& request, ScreenShown& shown);
void closeWindowsScreen();
bool windowsDesktopInfo(DesktopInfo& info);
// Puts what changed in the picture since the last time into the window.
void showWindowsPicture();
void setWindowsTitle(const std::string& title);
void setWindowsMouse(int32_t x, int32_t y, int32_t visibility, int32_t clip);
// The game's window as the program finds it by its title (FindWindowA), or nullptr.
void* windowsWindowHandle();
HWND gameWindow();
// Takes every message waiting for the game's thread and hands each to its window.
void takeWindowMessages();

// --- The retrace (windows_retrace.cpp).
// Finds out how this machine waits for the vblank: DXGI's WaitForVBlank, the compositor's
// DwmFlush, or neither (the waits then sleep a retrace's length).
void startRetraceWaits();
void stopRetraceWaits();
RetraceWait waitWindowsRetrace();
const char* retraceWayName();

// --- Input (windows_input.cpp).
// A window message about the keyboard or the focus: true when it was taken.
bool takeInputMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void clearWindowsKeys();
bool windowsKeyCodeWaiting();
void takeWindowsInput(FrameInput& input);
void rumbleWindowsGamepads(int32_t heldKey, uint16_t low, uint16_t high, int32_t ms);
void stopRumbleWhenDue();
