#pragma once

// A test's own platform record: the headless one (the screen in memory, nothing typed), with
// the pause and the clock a test gives in place of its own. (Functions only, so that a test may
// include this beside the presenter's header.)

#include <cstdint>

// Puts in force the headless platform with `pause`, and `clock` when one is given.
void useTestPlatform(void (*pause)(int32_t), int64_t (*clock)() = nullptr);
// Puts the headless platform with real pauses in force.
void useStartPlatform();
