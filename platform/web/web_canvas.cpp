#include <emscripten.h>

#include <cstring>
#include <mutex>
#include <utility>

#include "platform/picture_copy.h"
#include "platform/web/web_platform.h"

// The screen on the page's canvas. The canvas holds as many pixels as the page shows of it
// (its CSS size times the device pixel ratio), and the frame buffer is placed on it by the
// desktop's own placement and area-sampled copy, as on a full screen: the largest 4:3
// picture, black around it. Each retrace waits for the browser's next animation frame and
// puts only the changed rectangles.

// clang-format off
EM_JS(int, webPageHasCanvas, (), {
  return typeof document !== 'undefined' && !!Module['canvas'];
});

// The canvas's size in device pixels, packed as width | height << 16; sets the canvas to it.
// Reading the canvas's size makes the browser lay the page out, so it is read again only when
// the canvas's box or the device pixel ratio has changed since.
EM_JS(int, webFitCanvas, (), {
  var canvas = Module['canvas'];
  var ratio = window.devicePixelRatio || 1;
  var fit = Module['tabloFit'];
  if (!fit) {
    fit = Module['tabloFit'] = {stale: true, ratio: ratio, packed: 0};
    if (typeof ResizeObserver !== 'undefined') {
      new ResizeObserver(function() { fit.stale = true; }).observe(canvas);
    } else {
      fit.always = true;
    }
  }
  if (!fit.stale && !fit.always && fit.ratio === ratio) return fit.packed;
  fit.stale = false;
  fit.ratio = ratio;
  var width = Math.max(1, Math.min(32767, Math.round(canvas.clientWidth * ratio)));
  var height = Math.max(1, Math.min(32767, Math.round(canvas.clientHeight * ratio)));
  if (canvas.width !== width || canvas.height !== height) {
    canvas.width = width;
    canvas.height = height;
    Module['tabloImage'] = null;
  }
  fit.packed = width | (height << 16);
  return fit.packed;
});

// Puts the rectangles listed at `bands` (left, top, width, height each) of the RGBA picture
// at `pixels` onto the canvas.
EM_JS(void, webPutBands, (const uint8_t* pixels, int width, int height, const int32_t* bands,
                          int count), {
  var canvas = Module['canvas'];
  // The page makes the context (page.js); else opaque and off the compositor's frame sync, so
  // that the browser hands the canvas on without blending it or copying it whole each frame.
  var context = Module['tabloContext'] ||
                (Module['tabloContext'] = canvas.getContext('2d', {alpha: false,
                                                                   desynchronized: true}));
  var image = Module['tabloImage'];
  // The image wraps the picture in the wasm memory; a grown memory is a new buffer.
  if (!image || image.data.buffer !== HEAPU8.buffer || image.tabloAt !== pixels) {
    image = new ImageData(new Uint8ClampedArray(HEAPU8.buffer, pixels, width * height * 4),
                          width, height);
    image.tabloAt = pixels;
    Module['tabloImage'] = image;
  }
  for (var i = 0; i < count; ++i) {
    var at = (bands >> 2) + 4 * i;
    context.putImageData(image, 0, 0, HEAP32[at], HEAP32[at + 1], HEAP32[at + 2],
                         HEAP32[at + 3]);
  }
});

EM_ASYNC_JS(void, webNextAnimationFrame, (), {
  await new Promise(function(resolve) { requestAnimationFrame(resolve); });
  if (Module['onFrameShown']) Module['onFrameShown']();
});

EM_JS(double, webDevicePixelRatio, (), {
  return window.devicePixelRatio || 1;
});

EM_JS(int, webIsFullScreen, (), {
  return typeof document !== 'undefined' && !!document.fullscreenElement;
});

EM_JS(void, webSetPageTitle, (const char* title), {
  document.title = UTF8ToString(title);
});

EM_JS(void, webShowPointer, (int shown), {
  Module['canvas'].style.cursor = shown ? "auto" : "none";
});

EM_JS(int, webScreenSize, (), {
  if (typeof screen === 'undefined') return 0;
  var ratio = window.devicePixelRatio || 1;
  return Math.round(screen.width * ratio) | (Math.round(screen.height * ratio) << 16);
});
// clang-format on

namespace {

constexpr int32_t opaqueBlack = 0;  // RGBA bytes 0, 0, 0 and an alpha made opaque below
constexpr uint32_t alphaOpaque = 0xFF000000;

struct Canvas {
  // The screen shown, with the way to read its picture; open while readPicture is set.
  ScreenRequest screen;
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> pixels;  // RGBA, the canvas's size
  PictureTarget picture;
  bool redrawAll = true;
  uint64_t frames = 0;
  bool frameWaitEnded = false;
};

Canvas canvas;
// What the sound device and the error box take as the window they belong to.
int canvasHandle;

int32_t packedWidth(int packed) {
  return packed & 0xFFFF;
}
int32_t packedHeight(int packed) {
  return (packed >> 16) & 0xFFFF;
}

// The canvas took another size: the picture is placed again and drawn whole.
void placeOnCanvas(int32_t width, int32_t height) {
  Canvas& c = canvas;
  c.width = width;
  c.height = height;
  c.pixels.assign(size_t(width) * height * 4, opaqueBlack);
  for (size_t i = 3; i < c.pixels.size(); i += 4) {
    c.pixels[i] = 0xFF;
  }
  PictureScale scale = c.screen.wholeMultiple ? PictureScale::WholeMultiple : PictureScale::Fitted;
  c.picture = placePicture(c.pixels.data(), width * 4, width, height,
                           {c.screen.width, c.screen.height}, true, scale);
  c.redrawAll = true;
}

// The copy writes 0xAARRGGBB words; the canvas takes the bytes R, G, B, A.
void turnIntoRgba(const PictureBand& band) {
  Canvas& c = canvas;
  for (int32_t y = band.top; y < band.top + band.height; ++y) {
    uint8_t* row = c.pixels.data() + (size_t(y) * c.width + band.left) * 4;
    for (int32_t x = 0; x < band.width; ++x) {
      uint32_t argb;
      std::memcpy(&argb, row + 4 * x, sizeof argb);
      uint32_t rgba = (argb >> 16 & 0xFF) | (argb & 0xFF00) | (argb & 0xFF) << 16 | alphaOpaque;
      std::memcpy(row + 4 * x, &rgba, sizeof rgba);
    }
  }
}

void showChangedRows() {
  Canvas& c = canvas;
  int packed = webFitCanvas();
  if (packedWidth(packed) != c.width || packedHeight(packed) != c.height) {
    placeOnCanvas(packedWidth(packed), packedHeight(packed));
  }
  std::vector<int32_t> rects;
  c.screen.readPicture([&](const Picture& picture) {
    bool whole = c.redrawAll;
    for (const PictureBand& band : copyChangedRows(picture, c.picture, whole)) {
      turnIntoRgba(band);
      rects.insert(rects.end(), {band.left, band.top, band.width, band.height});
    }
    if (whole) {
      rects = {0, 0, c.width, c.height};
    }
    c.redrawAll = false;
  });
  webPutBands(c.pixels.data(), c.width, c.height, rects.data(), int(rects.size() / 4));
}

}  // namespace

bool openWebScreen(const ScreenRequest& request, ScreenShown& shown) {
  if (webPageHasCanvas() == 0) {
    return false;
  }
  canvas = {};
  canvas.screen = request;
  // The browser does not tell its refresh rate; the frames follow its animation frames.
  shown.refreshRate = 0;
  shown.fullScreen = webIsFullScreen() != 0;
  shown.presenterName = "page canvas on the animation frames";
  startWebInput();
  startWebTouch();
  return true;
}

void closeWebScreen() {
  stopWebTouch();
  stopWebInput();
  canvas = {};
}

bool webDesktopInfo(DesktopInfo& info) {
  int packed = webScreenSize();
  if (packed == 0) {
    return false;
  }
  info.width = packedWidth(packed);
  info.height = packedHeight(packed);
  info.bitsPerPixel = 32;
  info.refreshRate = 0;
  return true;
}

// Puts the frame just drawn on the canvas, then waits for the next animation frame, in which
// the game's next step runs: its keys are read there, as late as the browser lets the page
// draw for that frame, and the picture it draws is put at its own retrace wait, still inside
// that animation frame. A hidden page has no animation frames, so the game waits with it.
RetraceWait waitWebRetrace() {
  if (canvas.screen.readPicture != nullptr) {
    showChangedRows();
  }
  webNextAnimationFrame();
  canvas.frameWaitEnded = true;
  // The browser polls its gamepads from the page's first look at them for as long as the page
  // is shown: only a player's game looks, the demo plays without them.
  if (!webGamepadsAsked() && webPlayerSteers()) {
    askForWebGamepads();
  }
  return {true, ++canvas.frames};
}

bool frameWaitJustEnded() {
  return std::exchange(canvas.frameWaitEnded, false);
}

void showWebScreenNow() {
  if (canvas.screen.readPicture != nullptr) {
    showChangedRows();
  }
}

void setWebTitle(const std::string& title) {
  webSetPageTitle(title.c_str());
}

// The page cannot move the pointer or hold it; it can hide it over the canvas.
void setWebMouse(int32_t /*x*/, int32_t /*y*/, int32_t visibility, int32_t /*clip*/) {
  if (visibility >= 0) {
    webShowPointer(visibility > 0 ? 1 : 0);
  }
}

bool webPicturePlace(double cssX, double cssY, float& x, float& y) {
  const Canvas& c = canvas;
  if (c.screen.readPicture == nullptr || c.picture.width <= 0 || c.picture.height <= 0) {
    return false;
  }
  const double ratio = webDevicePixelRatio();
  x = static_cast<float>((cssX * ratio - c.picture.left) * c.screen.width / c.picture.width);
  y = static_cast<float>((cssY * ratio - c.picture.top) * c.screen.height / c.picture.height);
  return true;
}

void* webWindowHandle() {
  return canvas.screen.readPicture != nullptr ? &canvasHandle : nullptr;
}
