#include "platform/web/web_platform.h"

#include <emscripten.h>

// The record, the clock, the pause and the error box of the browser; the sound output is
// Web Audio's (web_sound_output.cpp).

// clang-format off
// The page's box (see the page's script) with the text and an OK button; resolves when it is
// closed. Without a page the caption and the text go to standard error.
// Sleeps for `ms` (or until woken, with `wakeable`, by a key: webWakeKeyWait), then on while the
// page is hidden, so that a hidden tab does nothing at all. `ms` < 0 sleeps until woken.
// With `eachFrame` a shown page also wakes at its next animation frame (gamepads give no
// events for their buttons); with `padWakes` a wakeable sleep also ends when a gamepad shows
// itself. Only once a player's game has asked for the gamepads: a listener for them makes the
// browser poll its gamepads from then on (about 1% of a core), which the questions and the
// demo do not need.
EM_ASYNC_JS(void, webSleep, (int ms, int wakeable, int eachFrame, int padWakes), {
  var page = typeof document !== 'undefined';
  var watchPads = page && wakeable && padWakes;
  await new Promise(function(resolve) {
    var timer = ms >= 0 ? setTimeout(resolve, ms) : 0;
    var frame = eachFrame && page ? requestAnimationFrame(resolve) : 0;
    if (wakeable) {
      Module['tabloWakeKeyWait'] = resolve;
      if (watchPads) window.addEventListener('gamepadconnected', resolve);
    }
    Module['tabloEndSleep'] = function() {
      clearTimeout(timer);
      if (frame) cancelAnimationFrame(frame);
      if (watchPads) window.removeEventListener('gamepadconnected', resolve);
      Module['tabloWakeKeyWait'] = null;
    };
  });
  Module['tabloEndSleep']();
  while (page && document.hidden) {
    await new Promise(function(resolve) {
      document.addEventListener('visibilitychange', resolve, {once: true});
    });
  }
});

EM_ASYNC_JS(void, webShowBox, (const char* text, const char* caption), {
  var captionText = UTF8ToString(caption);
  var bodyText = UTF8ToString(text);
  if (Module['showErrorBox']) {
    await Module['showErrorBox'](bodyText, captionText);
  } else {
    err(captionText + '\n' + bodyText);
  }
});
// clang-format on

namespace {

constexpr double nanosecondsPerMillisecond = 1e6;
// The frame's own pause, right after its retrace wait: the wait for the animation frame took
// longer than that, so it is taken as slept, and the frame's step goes on in the animation
// frame that woke it (so its picture reaches the canvas in that animation frame).
constexpr int32_t longestPauseSleptByFrameWait = 2;

int64_t webClock() {
  return static_cast<int64_t>(emscripten_get_now() * nanosecondsPerMillisecond);
}

// Shows what was drawn before it, then gives the browser the time: its events and animation
// frames go on meanwhile.
void webPause(int32_t ms) {
  if (frameWaitJustEnded() && ms <= longestPauseSleptByFrameWait) {
    return;
  }
  showWebScreenNow();
  webSleep(ms > 0 ? ms : 0, 0, 0, 0);
}

// Sleeps until a key brings a code (the page's key handler wakes it), for ms at most; with a
// gamepad connected it also looks at each animation frame, as a pad's buttons come only from
// asking it.
void webAwaitKey(int32_t ms) {
  frameWaitJustEnded();
  showWebScreenNow();
  if (!webKeyCodeWaiting()) {
    webSleep(ms, 1, anyWebGamepad() ? 1 : 0, webGamepadsAsked() ? 1 : 0);
  }
}

void showWebMessageBox(void* /*owner*/, const char* text, const char* caption) {
  webShowBox(text, caption);
}

}  // namespace

constinit const Platform webPlatform = {
    .name = "web",
    .openScreen = openWebScreen,
    .closeScreen = closeWebScreen,
    .desktopInfo = webDesktopInfo,
    .waitRetrace = waitWebRetrace,
    .setTitle = setWebTitle,
    .setMouse = setWebMouse,
    .windowHandle = webWindowHandle,
    .takeInput = takeWebInput,
    .clock = webClock,
    .pause = webPause,
    .awaitKey = webAwaitKey,
    .rumble = rumbleWebGamepads,
    .showMessageBox = showWebMessageBox,
    .sound = &webSoundOutput,
};
