#include "apps/web_touch_field.h"

#include <algorithm>

#include "game/bats.h"
#include "game/constants.h"
#include "game/state.h"

namespace {

// forwardIsRight: the left bat's forward is towards the right edge, the right bat's towards
// the left one.
TouchBat touchBatOf(const Bat& bat, BatSide side) {
  const SteeringKeys* keys = steeringKeysOf(side);
  if (keys == nullptr) {
    return {};
  }
  const bool forwardIsRight = side == BatSide::Left;
  return {.steered = true,
          .left = bat.x,
          .top = bat.y,
          .width = float(bat.width),
          .height = float(bat.height),
          .up = keys->up,
          .down = keys->down,
          .towardsLeft = forwardIsRight ? keys->back : keys->forward,
          .towardsRight = forwardIsRight ? keys->forward : keys->back,
          .step = std::max(game.scale, rightArrowStep)};
}

}  // namespace

TouchField touchFieldOfGame() {
  return {game.screenWidth, touchBatOf(game.leftBat, BatSide::Left),
          touchBatOf(game.rightBat, BatSide::Right)};
}
