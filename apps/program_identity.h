#pragma once

// Which of the two programs an edition makes. They draw different pictures (the logo, the
// texts' grid), so one refuses what the other made: its recordings, and a game over the
// network with it.

#include <cstdint>

#include "game/edition.h"

enum class ProgramId : uint8_t { Tablo = 1, Tablo2 = 2 };

ProgramId programOf(const Edition& edition);
// The program's name, as a recording carries it.
const char* programName(ProgramId program);
