#include "game/bats.h"

void placeBat(Bat& bat, int32_t x, int32_t floorY, int32_t innerX, int32_t outerX) {
  bat.x = static_cast<float>(x);
  bat.y = static_cast<float>(floorY - bat.height);
  bat.homeY = (floorY - bat.height) / 2;
  bat.innerX = innerX;
  bat.outerX = outerX;
}
