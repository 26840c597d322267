#include <emscripten/html5.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "platform/web/web_platform.h"

// Fingers on the canvas steer the bats: the program says where each bat is and which held
// keys move it, and at every take of the input each finger holds the keys that bring its
// bat's middle towards the finger, as a player's fingers on the keys would. The game, and so
// a recording, sees held keys only. With one bat steered a finger anywhere on the picture
// steers it; with two, the half of the picture a finger first touched says whose bat it is.

namespace {

constexpr int32_t fingerLimit = 10;
// Near enough: within half a frame's step of the finger the bat stays, so that it does not
// swing about the finger from frame to frame.
constexpr float stayWithinSteps = 0.5F;
constexpr const char* canvasTarget = "#screen";

enum class Side { Left, Right };

struct Finger {
  bool down = false;
  long id = 0;
  Side side = Side::Left;
  float x = 0;  // in the picture's pixels
  float y = 0;
};

struct Touch {
  TouchFieldSource source = nullptr;
  std::array<Finger, fingerLimit> fingers{};
};

Touch touch;

Finger* fingerOf(long id) {
  for (Finger& finger : touch.fingers) {
    if (finger.down && finger.id == id) {
      return &finger;
    }
  }
  return nullptr;
}

Finger* freeFinger() {
  for (Finger& finger : touch.fingers) {
    if (!finger.down) {
      return &finger;
    }
  }
  return nullptr;
}

// A finger first down takes the side of the picture it touched; a moving one keeps it.
void placeFinger(const EmscriptenTouchPoint& point, bool starts) {
  float x = 0;
  float y = 0;
  if (!webPicturePlace(double(point.targetX), double(point.targetY), x, y)) {
    return;
  }
  Finger* finger = fingerOf(point.identifier);
  if (finger == nullptr) {
    if (!starts || (finger = freeFinger()) == nullptr) {
      return;
    }
    const int32_t width = touch.source != nullptr ? touch.source().width : 0;
    *finger = {true, point.identifier, x < float(width) / 2 ? Side::Left : Side::Right};
  }
  finger->x = x;
  finger->y = y;
}

EM_BOOL onTouch(int type, const EmscriptenTouchEvent* event, void*) {
  const bool starts = type == EMSCRIPTEN_EVENT_TOUCHSTART;
  const bool ends = type == EMSCRIPTEN_EVENT_TOUCHEND || type == EMSCRIPTEN_EVENT_TOUCHCANCEL;
  for (int i = 0; i < event->numTouches; ++i) {
    const EmscriptenTouchPoint& point = event->touches[i];
    if (point.isChanged == 0) {
      continue;
    }
    if (ends) {
      if (Finger* finger = fingerOf(point.identifier)) {
        finger->down = false;
      }
    } else {
      placeFinger(point, starts);
    }
  }
  // The page neither scrolls nor zooms under the fingers.
  return EM_TRUE;
}

// One axis: the key towards the finger when the bat's middle is more than half a step away.
void holdTowards(float finger, float middle, float step, int32_t lower, int32_t higher,
                 std::bitset<frameInputScanCodes>& held) {
  const float within = stayWithinSteps * std::max(step, 1.0F);
  if (finger < middle - within) {
    held.set(size_t(lower));
  } else if (finger > middle + within) {
    held.set(size_t(higher));
  }
}

void steerTowards(const TouchBat& bat, const Finger& finger,
                  std::bitset<frameInputScanCodes>& held) {
  holdTowards(finger.y, bat.top + bat.height / 2, bat.step, bat.up, bat.down, held);
  holdTowards(finger.x, bat.left + bat.width / 2, bat.step, bat.towardsLeft, bat.towardsRight,
              held);
}

const TouchBat* batOf(const TouchField& field, Side side) {
  if (field.left.steered && field.right.steered) {
    return side == Side::Left ? &field.left : &field.right;
  }
  if (field.left.steered) {
    return &field.left;
  }
  return field.right.steered ? &field.right : nullptr;
}

}  // namespace

void steerWebTouchBy(TouchFieldSource source) {
  touch.source = source;
}

bool webPlayerSteers() {
  if (touch.source == nullptr) {
    return false;
  }
  const TouchField field = touch.source();
  return field.left.steered || field.right.steered;
}

void startWebTouch() {
  touch.fingers = {};
  emscripten_set_touchstart_callback(canvasTarget, nullptr, EM_TRUE, onTouch);
  emscripten_set_touchmove_callback(canvasTarget, nullptr, EM_TRUE, onTouch);
  emscripten_set_touchend_callback(canvasTarget, nullptr, EM_TRUE, onTouch);
  emscripten_set_touchcancel_callback(canvasTarget, nullptr, EM_TRUE, onTouch);
}

void stopWebTouch() {
  emscripten_set_touchstart_callback(canvasTarget, nullptr, EM_TRUE, nullptr);
  emscripten_set_touchmove_callback(canvasTarget, nullptr, EM_TRUE, nullptr);
  emscripten_set_touchend_callback(canvasTarget, nullptr, EM_TRUE, nullptr);
  emscripten_set_touchcancel_callback(canvasTarget, nullptr, EM_TRUE, nullptr);
  touch.fingers = {};
}

void addWebTouchKeys(std::bitset<frameInputScanCodes>& held) {
  if (touch.source == nullptr) {
    return;
  }
  const TouchField field = touch.source();
  for (const Finger& finger : touch.fingers) {
    if (!finger.down) {
      continue;
    }
    if (const TouchBat* bat = batOf(field, finger.side)) {
      steerTowards(*bat, finger, held);
    }
  }
}
