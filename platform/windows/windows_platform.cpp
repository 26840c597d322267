#include "platform/windows/windows_platform.h"

#include <windows.h>

#include <mmsystem.h>
#include <shellapi.h>

#include <cstdio>

#include "platform/windows/directsound_output.h"
#include "platform/windows/windows_parts.h"

// The record, the clock, the pauses and the error box of Windows.

namespace {

// Windows 10 1803's flag, newer than the headers of some tool chains.
#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
constexpr DWORD CREATE_WAITABLE_TIMER_HIGH_RESOLUTION = 0x2;
#endif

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
    const DWORD woken = MsgWaitForMultipleObjectsEx(timed ? 1 : 0, &timer, INFINITE, QS_ALLINPUT,
                                                    MWMO_INPUTAVAILABLE);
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

namespace {

// A program of the windows subsystem has no console; started from one (for --help, --version
// or a replay's summary line) it writes to that console, unless its output goes elsewhere.
void writeToParentConsole() {
  const bool outputGiven = GetStdHandle(STD_OUTPUT_HANDLE) != nullptr &&
                           GetStdHandle(STD_OUTPUT_HANDLE) != INVALID_HANDLE_VALUE;
  if (outputGiven || !AttachConsole(ATTACH_PARENT_PROCESS)) {
    return;
  }
  (void)!std::freopen("CONOUT$", "w", stdout);
  (void)!std::freopen("CONOUT$", "w", stderr);
}

}  // namespace

void useWindowsPlatform() {
  writeToParentConsole();
  // Timers and sleeps to the millisecond where the high-resolution timer is missing (before
  // Windows 10 1803, and under Wine): the retrace waits that sleep keep their length.
  timeBeginPeriod(1);
  // The window's size is the picture's in the monitor's own pixels, not the desktop's scaled
  // ones.
  SetProcessDPIAware();
  usePlatform(windowsPlatform);
}

WindowsArguments windowsArguments() {
  WindowsArguments arguments;
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  for (int i = 0; wide != nullptr && i < count; ++i) {
    const int length = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
    std::string text(size_t(length > 0 ? length - 1 : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, text.data(), length, nullptr, nullptr);
    arguments.texts.push_back(std::move(text));
  }
  LocalFree(wide);
  for (std::string& text : arguments.texts) {
    arguments.values.push_back(text.data());
  }
  arguments.values.push_back(nullptr);
  return arguments;
}
