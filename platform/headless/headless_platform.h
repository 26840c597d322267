#pragma once

// The platform of runs without a display: headless replays and the tests. The screen opens in
// memory and keeps every pixel and dirty-row mark, so tests can read them; a retrace returns
// at once, on the "vblank", which moves on by one; keys come as tests push them; pauses return
// at once unless a test gives a pause of its own; error boxes go to standard error; there is
// no sound output, so the sound device does not open.

#include <cstdint>

#include "platform/platform.h"

extern const Platform headlessPlatform;

// Puts the headless platform in force, with pauses that return at once.
void useHeadlessPlatform();

// What the headless platform's pause and wait for a key do (the wait passes its longest time,
// untilKeyArrives for none); nullptr for pauses and waits that return at once.
void setHeadlessPause(void (*pause)(int32_t ms));
