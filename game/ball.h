#pragma once

// The ball's frame: erase, side edges, strokes, rebounds, speed limits, move and draw; and
// its placement for a serve.

#include "game/point_cycle.h"
#include "game/state.h"

// Paints over the ball and repairs the score display when the ball lay on the centre line.
void eraseBall(Ball& ball);
// Adds the speed to the position (y first, then x) and draws the ball there.
void moveBall(Ball& ball);
// Places the ball beside the serving bat with a serve speed; does not draw it.
void serveBall(Ball& ball, PointKind kind);
// Whether one of the ball's four extreme points lies strictly inside the bat.
bool ballTouchesBat(const Ball& ball, const Bat& bat);
// One frame of the ball. At a side edge it runs a whole point cycle.
void updateBall(Ball& ball);
