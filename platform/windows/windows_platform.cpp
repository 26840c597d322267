#include "platform/windows/windows_platform.h"

#include "platform/windows/directsound_output.h"
#include "platform/windows/windows_parts.h"

// The record, the clock, the pauses and the error box of Windows.

namespace {

constexpr int64_t nanosecondsPerSecond = 1'000'000'000;
constexpr int64_t nanosecondsPerTimerTick = 100;  // a waitable timer's due time is in 100 ns
constexpr int64_t nanosecondsPerMillisecond = 1'000'000;

int64_t counterFrequency() {
  LARGE_INTEGER frequency{};
  QueryPerformanceFrequency(&frequency);
  return frequency.QuadPart;
}

int64_t windowsClock() {
  static const int64_t frequency = counterFrequency();
  LARGE_INTEGER now{};
  QueryPerformanceCounter(&now);
  const int64_t seconds = now.QuadPart / frequency;
  const int64_t rest = now.QuadPart % frequency;
  return seconds * nanosecondsPerSecond + rest * nanosecondsPerSecond / frequency;
}

// A waitable timer of high resolution where the system has them (Windows 10 1803 on); the
// plain one, which keeps to the system's timer period, elsewhere.
HANDLE makePauseTimer() {
  HANDLE timer = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION,
                                        TIMER_ALL_ACCESS);
  if (timer == nullptr) {
    timer = CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
  }
  return timer;
}

HANDLE pauseTimer() {
  static const HANDLE timer = makePauseTimer();
  return timer;
}

// Sleeps for `ms` (no limit when negative), taking the window's messages as they come; with
// `untilKey`, a key that brings a code ends it early.
void sleepTakingMessages(int32_t ms, bool untilKey) {
  HANDLE timer = pauseTimer();
  const bool timed = ms >= 0 && timer != nullptr;
  if (timed) {
    LARGE_INTEGER due{};
    due.QuadPart = -(int64_t{ms} * nanosecondsPerMillisecond / nanosecondsPerTimerTick);
    SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE);
  }
  for (;;) {
    takeWindowMessages();
    stopRumbleWhenDue();
    if (untilKey && windowsKeyCodeWaiting()) {
      break;
    }
    const DWORD woken = MsgWaitForMultipleObjectsEx(timed ? 1 : 0, &timer, INFINITE,
                                                    QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    if (woken == WAIT_OBJECT_0 && timed) {
      takeWindowMessages();
      return;
    }
    if (woken == WAIT_FAILED) {
      Sleep(ms >= 0 ? DWORD(ms) : 1);
      return;
    }
  }
  if (timed) {
    CancelWaitableTimer(timer);
  }
}

// A pause shows what was drawn before it, as no other thread puts the picture.
void windowsPause(int32_t ms) {
  showWindowsPicture();
  sleepTakingMessages(ms > 0 ? ms : 0, false);
}

void windowsAwaitKey(int32_t ms) {
  showWindowsPicture();
  sleepTakingMessages(ms, true);
}

void showWindowsMessageBox(void* owner, const char* text, const char* caption) {
  MessageBoxA(static_cast<HWND>(owner), text, caption, MB_OK);
}

}  // namespace

const Platform windowsPlatform = {
    .name = "windows",
    .openScreen = openWindowsScreen,
    .closeScreen = closeWindowsScreen,
    .desktopInfo = windowsDesktopInfo,
    .waitRetrace = waitWindowsRetrace,
    .setTitle = setWindowsTitle,
    .setMouse = setWindowsMouse,
    .windowHandle = windowsWindowHandle,
    .takeInput = takeWindowsInput,
    .clock = windowsClock,
    .pause = windowsPause,
    .awaitKey = windowsAwaitKey,
    .rumble = rumbleWindowsGamepads,
    .showMessageBox = showWindowsMessageBox,
    .sound = &directSoundOutput,
};

void useWindowsPlatform() {
  // The window's size is the picture's in the monitor's own pixels, not the desktop's scaled
  // ones.
  SetProcessDPIAware();
  usePlatform(windowsPlatform);
}
