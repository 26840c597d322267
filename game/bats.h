#pragma once

// The two bats: placement, drawing, limits and their moves in play and between points.

#include <cstdint>

#include "game/state.h"

// Stands the bat on the floor at x, with its home half-way up and its two x limits.
void placeBat(Bat& bat, int32_t x, int32_t floorY, int32_t innerX, int32_t outerX);
