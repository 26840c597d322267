#include "game/ball.h"

#include <cmath>

#include "display/draw.h"
#include "game/bats.h"
#include "game/constants.h"
#include "game/edition.h"
#include "input/input.h"

namespace {

void paintBall(const Ball& ball, uint32_t colour) {
  drawCircle(ball.x, ball.y, static_cast<float>(ball.radius), colour, screenAspect);
}

// Starts the slot unless it is still sounding; the silent build has nothing to start.
void requestSound(int32_t slot) {
  if (edition().sound) {
    edition().sound->playIfIdle(slot, soundCopiesPerRequest);
  }
}

bool pointStrictlyInsideBat(double px, double py, const Bat& bat) {
  return bat.x < px && px < bat.x + contactBatWidth && bat.y < py && py < bat.y + contactBatHeight;
}

// The stroke's change of vy: 2 r - 2, never downward.
void strokeVy(Ball& ball, double r) {
  ball.vy = static_cast<float>(ball.vy + strokeVySpread * r - strokeVyOffset);
}

void strokeByLeftBat(Ball& ball) {
  requestSound(leftBatSoundSlot);
  rumbleBat(BatSide::Left);
  const double r1 = randomUnit();
  const double r2 = randomUnit();
  ball.vx = static_cast<float>(-double{ball.vx} + r1 * batX(game.leftBat) / strokeDistanceDivisor);
  strokeVy(ball, r2);
}

void strokeByRightBat(Ball& ball) {
  requestSound(rightBatSoundSlot);
  rumbleBat(BatSide::Right);
  const double r1 = randomUnit();
  const double r2 = randomUnit();
  const double distanceFromEdge = game.screenWidth - double{batX(game.rightBat)};
  ball.vx = static_cast<float>(-double{ball.vx} - r1 * distanceFromEdge / strokeDistanceDivisor);
  strokeVy(ball, r2);
}

void reboundFromTopOrBottom(Ball& ball) {
  requestSound(reboundSoundSlot);
  ball.vy = -ball.vy;
  ball.vx = static_cast<float>(reboundSpeedFactor * ball.vx);
}

void limitHorizontalSpeed(Ball& ball) {
  if (std::fabs(ball.vx) > speedCeiling) {
    ball.vx = static_cast<float>(ceilingSpeedFactor * ball.vx);
  }
  if (std::fabs(ball.vx) < speedFloor) {
    ball.vx = static_cast<float>(floorSpeedFactor * ball.vx);
  }
}

}  // namespace

void eraseBall(Ball& ball) {
  paintBall(ball, backgroundColour);
  if (game.centreX - ball.radius < ball.x && ball.x < game.centreX + ball.radius) {
    showScore();
  }
}

void moveBall(Ball& ball) {
  ball.y = static_cast<float>(double{ball.y} + ball.vy);
  ball.x = static_cast<float>(double{ball.x} + ball.vx);
  paintBall(ball, ball.colour);
}

void serveBall(Ball& ball, PointKind kind) {
  if (kind == PointKind::RightScored) {
    ball.x = static_cast<float>(batOuterX(game.rightBat) - rightServeRadii * ball.radius);
    ball.vx = static_cast<float>(game.screenWidth / -serveSpeedDivisor);
  } else {
    ball.x = static_cast<float>(batOuterX(game.leftBat) + leftServeRadii * ball.radius);
    ball.vx = static_cast<float>(game.screenWidth / serveSpeedDivisor);
  }
  ball.y = static_cast<float>(game.screenHeight / serveHeightDivisor);
  ball.vy = static_cast<float>(serveVySpread * randomUnit() - serveVyOffset);
}

bool ballTouchesBat(const Ball& ball, const Bat& bat) {
  const double bx = ball.x;
  const double by = ball.y;
  return pointStrictlyInsideBat(bx - contactBallReach, by, bat) ||
         pointStrictlyInsideBat(bx + contactBallReach, by, bat) ||
         pointStrictlyInsideBat(bx, by - contactBallReach, bat) ||
         pointStrictlyInsideBat(bx, by + contactBallReach, bat);
}

void updateBall(Ball& ball) {
  eraseBall(ball);
  if (ball.x <= ball.radius) {
    pointCycle(PointKind::RightScored);
  }
  if (ball.x >= game.screenWidth - ball.radius) {
    pointCycle(PointKind::LeftScored);
  }
  if (ballTouchesBat(ball, game.leftBat)) {
    strokeByLeftBat(ball);
  }
  if (ballTouchesBat(ball, game.rightBat)) {
    strokeByRightBat(ball);
  }
  if (ball.y >= game.screenHeight - ball.radius || ball.y <= ball.radius) {
    reboundFromTopOrBottom(ball);
  }
  limitHorizontalSpeed(ball);
  moveBall(ball);
}
