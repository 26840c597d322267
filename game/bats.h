#pragma once

// The two bats: placement, drawing, limits and their moves in play and between points.

#include <cstdint>

#include "game/state.h"

enum class BatSide : int32_t { Left = 0, Right = 1 };

// Stands the bat on the floor at x, with its home half-way up and its two x limits.
void placeBat(Bat& bat, int32_t x, int32_t floorY, int32_t innerX, int32_t outerX);

void eraseBat(const Bat& bat);
void drawBat(const Bat& bat);
// Keeps the bat inside the edition's vertical margin and between its two x limits.
void clampBat(Bat& bat, BatSide side);
// One step towards home on each axis; passes home when the step is larger than the distance.
void stepBatHome(Bat& bat, float stepX, float stepY);
// Cuts the bat to whole pixels and walks it one pixel per axis towards home. Returns 1 if it
// moved, 0 if it was exactly home already (the caller ORs the two bats' results).
int32_t returnBatHome(Bat& bat);

// The four keys (set-1 scan codes) that steer one bat; forward is towards the centre line.
struct SteeringKeys {
  int32_t up;
  int32_t down;
  int32_t forward;
  int32_t back;
};

// The keys that steer the bat on `side` now (by the play mode and the number of players), or
// nullptr while the computer plays it.
const SteeringKeys* steeringKeysOf(BatSide side);

// Two players on one keyboard in game mode: W, A, S, D steer the left bat and the arrow
// keys the right bat. Off (the default), the computer plays the right bat.
void setTwoPlayers(bool on);

// Gives the controllers that steer the bat on `side` a short rumble (a stroke); none for a bat
// the computer plays.
void rumbleBat(BatSide side);

// The right bat: the computer chases the ball once it nears the right half, else goes home;
// in game mode with two players, the second player's arrow keys steer it.
void updateRightBat();
// The left bat: the arrow keys in game mode (W, A, S, D with two players), the computer in
// demo mode.
void updateLeftBat();

inline int32_t batScore(const Bat& bat) {
  return bat.score;
}
inline int32_t batOuterX(const Bat& bat) {
  return bat.outerX;
}
inline float batX(const Bat& bat) {
  return bat.x;
}
