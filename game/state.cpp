#include "game/state.h"

GameState game;

void addScore(Bat& bat, int32_t points) {
  bat.score += points;
}
