#pragma once

#include <cstdint>

#include "game/edition.h"

// Runs the whole program for the edition; it ends the process with the exit status.
[[noreturn]] void runGame(const Edition& chosen);
