#pragma once

#include <cstdint>

#include "game/edition.h"

// Runs the whole program for the edition and returns its exit status.
int32_t runGame(const Edition& chosen);
