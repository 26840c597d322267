#include "platform/web/web_platform.h"

#include <emscripten.h>

// The record, the clock, the pause and the error box of the browser; the sound output is
// Web Audio's (web_sound_output.cpp).

// clang-format off
// The page's box (see the page's script) with the text and an OK button; resolves when it is
// closed. Without a page the caption and the text go to standard error.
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
// The page's keys are taken at the ticks: a wait for a key without a limit looks this often.
constexpr int32_t keyWaitMs = 25;

int64_t webClock() {
  return static_cast<int64_t>(emscripten_get_now() * nanosecondsPerMillisecond);
}

// Shows what was drawn before it, then gives the browser the time: its events and animation
// frames go on meanwhile.
void webPause(int32_t ms) {
  showWebScreenNow();
  emscripten_sleep(ms > 0 ? static_cast<unsigned>(ms) : 0);
}

void webAwaitKey(int32_t ms) {
  webPause(ms < 0 ? keyWaitMs : ms);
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
    .rumble = nullptr,
    .showMessageBox = showWebMessageBox,
    .sound = &webSoundOutput,
};
