#pragma once

// The two programs' editions, each defined once: the entries run them, and the tests take them
// as they are, replacing at most the sound service. Each lives in a file of its own, so that
// the silent program links nothing of the sound layer.

#include "game/edition.h"

// Logo, window title, text grid and the sound layer's service (apps/tablo2_edition.cpp).
extern const Edition tablo2Edition;
// The older silent program: no sound, logo, title or text grid (apps/tablo_edition.cpp).
extern const Edition tabloEdition;
