#pragma once

// The browser as a platform: the page's canvas shows the frame buffer, requestAnimationFrame
// paces the retrace, the keyboard and the gamepads come through the page's events, the
// pauses yield to the browser (the build is single-threaded and unwinds with ASYNCIFY), Web
// Audio plays the sounds, and the error box is a box in the page. Under node (no page) no
// screen opens.

#include <cstdint>
#include <string>

#include "platform/platform.h"

extern const Platform webPlatform;

// --- The parts of the record, one file each.

// web_canvas.cpp: the screen on the page's canvas.
bool openWebScreen(const ScreenRequest& request, ScreenShown& shown);
void closeWebScreen();
bool webDesktopInfo(DesktopInfo& info);
RetraceWait waitWebRetrace();
// Puts what changed on the canvas without waiting, as the desktop's presenter does on its
// own cycle while the game pauses (at the prompts, in the closing sequence).
void showWebScreenNow();
// True once after each retrace wait, at the first pause or wait for a key that follows it.
bool frameWaitJustEnded();
void setWebTitle(const std::string& title);
void setWebMouse(int32_t x, int32_t y, int32_t visibility, int32_t clip);
void* webWindowHandle();

// web_sound_output.cpp: the sound output over Web Audio.
extern const SoundOutput webSoundOutput;

// web_input.cpp: keys and gamepads, gathered between two frames.
void startWebInput();
void stopWebInput();
void takeWebInput(FrameInput& input);
// A key code came since the last take.
bool webKeyCodeWaiting();
// A gamepad is connected.
bool anyWebGamepad();
