#pragma once

// The browser as a platform: the page's canvas shows the frame buffer, requestAnimationFrame
// paces the retrace, the keyboard and the gamepads come through the page's events, the
// pauses yield to the browser (the build is single-threaded and unwinds with ASYNCIFY), Web
// Audio plays the sounds, and the error box is a box in the page. Under node (no page) no
// screen opens.

#include <bitset>
#include <cstdint>
#include <string>

#include "platform/frame_input.h"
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
// The place in the picture's pixels of a point of the canvas given in CSS pixels from its
// top-left corner; false while no picture is shown.
bool webPicturePlace(double cssX, double cssY, float& x, float& y);

// web_sound_output.cpp: the sound output over Web Audio.
extern const SoundOutput webSoundOutput;

// web_input.cpp: keys and gamepads, gathered between two frames.
void startWebInput();
void stopWebInput();
void takeWebInput(FrameInput& input);
// A key code came since the last take.
bool webKeyCodeWaiting();
// From now on the gamepads count (a player steers a bat).
void askForWebGamepads();
// The gamepads have been asked for.
bool webGamepadsAsked();
// A gamepad is connected (and asked for).
bool anyWebGamepad();
// The rumble hook: each gamepad whose seat's up is `heldKey` plays a dual rumble through the
// Gamepad API's vibration actuator, where the browser has one (others are left alone).
void rumbleWebGamepads(int32_t heldKey, uint16_t low, uint16_t high, int32_t ms);

// web_touch.cpp: fingers on the canvas steer the bats a player steers, by held keys.
// A bat as the fingers see it: its box in the picture's pixels, the keys that move it (set-1
// scan codes; none while the computer plays it) and how far one frame moves it at most.
struct TouchBat {
  bool steered = false;
  float left = 0;
  float top = 0;
  float width = 0;
  float height = 0;
  int32_t up = 0;
  int32_t down = 0;
  int32_t towardsLeft = 0;
  int32_t towardsRight = 0;
  float step = 0;
};
struct TouchField {
  int32_t width = 0;  // the picture's
  TouchBat left;
  TouchBat right;
};
using TouchFieldSource = TouchField (*)();
// The program tells where its bats are; until then fingers steer nothing.
void steerWebTouchBy(TouchFieldSource source);
// A player steers a bat now (game mode); false in the demo and until the program tells.
bool webPlayerSteers();
void startWebTouch();
void stopWebTouch();
// Adds the keys the fingers hold now to `held`.
void addWebTouchKeys(std::bitset<frameInputScanCodes>& held);
