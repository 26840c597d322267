#pragma once

// The sound subsystem as Tablo2 hands it to the game.

#include "game/edition.h"

extern const SoundService tablo2Sound;
