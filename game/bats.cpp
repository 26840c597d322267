#include "game/bats.h"

#include <cmath>

#include "display/draw.h"
#include "game/constants.h"
#include "game/edition.h"
#include "input/input.h"

namespace {

// +1, -1 or 0.
double sign(double v) {
  return (v > 0) - (v < 0);
}

// Rounds to the nearest whole number, halves to even (the default rounding mode).
int32_t nearest(float v) {
  return static_cast<int32_t>(std::nearbyint(v));
}

void fillBat(const Bat& bat, uint32_t colour) {
  drawLine(bat.x, bat.y, static_cast<float>(double{bat.x} + bat.width),
           static_cast<float>(double{bat.y} + bat.height), colour, LineShape::FilledBox,
           solidStyle);
}

// One step of the computer's chase in y: towards the ball's height, by scale.
void chaseBallHeight(Bat& bat) {
  const Ball& ball = game.ball;
  bat.y = static_cast<float>(bat.y + sign(double{ball.y} - bat.y - batAimOffsetY) * game.scale);
}

constexpr SteeringKeys onePlayerKeys{scanUp, scanDown, scanRight, scanLeft};
constexpr SteeringKeys leftPlayerKeys{scanLeftPlayerUp, scanLeftPlayerDown, scanLeftPlayerForward,
                                      scanLeftPlayerBack};
// The right player's arrows move the bat in their own direction: left is forward.
constexpr SteeringKeys rightPlayerKeys{scanUp, scanDown, scanLeft, scanRight};

// Forward steps by rightArrowStep and back by scale; forwardX is +1 for the left bat and -1
// for the right one, which mirrors the same steps.
void steerByKeys(Bat& bat, const SteeringKeys& keys, double forwardX) {
  if (isKeyDown(keys.down)) {
    bat.y = static_cast<float>(double{bat.y} + game.scale);
  }
  if (isKeyDown(keys.up)) {
    bat.y = static_cast<float>(double{bat.y} - game.scale);
  }
  if (isKeyDown(keys.forward)) {
    bat.x = static_cast<float>(double{bat.x} + forwardX * rightArrowStep);
  }
  if (isKeyDown(keys.back)) {
    bat.x = static_cast<float>(double{bat.x} - forwardX * game.scale);
  }
}

void playLeftBatForDemo(Bat& bat) {
  const Ball& ball = game.ball;
  const int32_t threshold = nearest(bat.x) / leftBatReachDivisor + game.centreX;
  if (ball.x < threshold) {
    const double direction = sign(double{ball.x} - batAimOffsetX - bat.x);
    const double step = ball.vx < leftBatFastBallVx ? leftBatFastChaseStepX : leftBatChaseStepX;
    bat.x = static_cast<float>(bat.x + step * direction);
    chaseBallHeight(bat);
  } else {
    stepBatHome(bat, leftBatHomeStepX, game.scale);
  }
}

}  // namespace

void placeBat(Bat& bat, int32_t x, int32_t floorY, int32_t innerX, int32_t outerX) {
  bat.x = static_cast<float>(x);
  bat.y = static_cast<float>(floorY - bat.height);
  bat.homeY = (floorY - bat.height) / 2;
  bat.innerX = innerX;
  bat.outerX = outerX;
}

void eraseBat(const Bat& bat) {
  fillBat(bat, backgroundColour);
}

void drawBat(const Bat& bat) {
  fillBat(bat, bat.colour);
}

void clampBat(Bat& bat, BatSide side) {
  const int32_t margin = edition().batMargin;
  const int32_t lowestTop = game.screenHeight - margin - bat.height;
  if (bat.y < margin) {
    bat.y = static_cast<float>(margin);
  }
  if (bat.y > lowestTop) {
    bat.y = static_cast<float>(lowestTop);
  }
  if (side == BatSide::Left) {
    if (bat.x < bat.outerX) {
      bat.x = static_cast<float>(bat.outerX);
    }
    if (bat.x > bat.innerX) {
      bat.x = static_cast<float>(bat.innerX);
    }
  } else {
    if (bat.x > bat.outerX) {
      bat.x = static_cast<float>(bat.outerX);
    }
    if (bat.x < bat.innerX) {
      bat.x = static_cast<float>(bat.innerX);
    }
  }
}

void stepBatHome(Bat& bat, float stepX, float stepY) {
  bat.x = static_cast<float>(bat.x + sign(static_cast<double>(bat.outerX) - bat.x) * stepX);
  bat.y = static_cast<float>(bat.y + sign(static_cast<double>(bat.homeY) - bat.y) * stepY);
}

int32_t returnBatHome(Bat& bat) {
  if (bat.x == bat.outerX && bat.y == bat.homeY) {
    return 0;
  }
  eraseBat(bat);
  bat.x = std::trunc(bat.x);
  bat.y = std::trunc(bat.y);
  stepBatHome(bat, walkHomeStep, walkHomeStep);
  drawBat(bat);
  return 1;
}

void setTwoPlayers(bool on) {
  game.twoPlayers = on;
}

const SteeringKeys* steeringKeysOf(BatSide side) {
  if (game.playMode == demoPlayMode) {
    return nullptr;
  }
  if (side == BatSide::Left) {
    return game.twoPlayers ? &leftPlayerKeys : &onePlayerKeys;
  }
  return game.twoPlayers ? &rightPlayerKeys : nullptr;
}

namespace {

void playRightBatForComputer(Bat& bat) {
  const Ball& ball = game.ball;
  const int32_t threshold = game.centreX - nearest(bat.x) / rightBatReachDivisor;
  if (ball.x > threshold) {
    bat.x =
        static_cast<float>(bat.x - sign(double{bat.x} - ball.x - batAimOffsetX) * rightBatStepX);
    chaseBallHeight(bat);
  } else {
    stepBatHome(bat, rightBatStepX, game.scale);
  }
}

}  // namespace

void updateRightBat() {
  Bat& bat = game.rightBat;
  eraseBat(bat);
  if (const SteeringKeys* keys = steeringKeysOf(BatSide::Right)) {
    steerByKeys(bat, *keys, -1);
  } else {
    playRightBatForComputer(bat);
  }
  clampBat(bat, BatSide::Right);
  drawBat(bat);
}

void updateLeftBat() {
  Bat& bat = game.leftBat;
  eraseBat(bat);
  if (const SteeringKeys* keys = steeringKeysOf(BatSide::Left)) {
    steerByKeys(bat, *keys, 1);
  } else {
    playLeftBatForDemo(bat);
  }
  clampBat(bat, BatSide::Left);
  drawBat(bat);
}

// A controller steers the bat when its up is the bat's up key.
void rumbleBat(BatSide side) {
  if (const SteeringKeys* keys = steeringKeysOf(side)) {
    rumbleControllers(keys->up, strokeRumbleLow, strokeRumbleHigh, strokeRumbleMs);
  }
}
