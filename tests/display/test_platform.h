#pragma once

// A test's own platform record: the one in force when the test program started, with the
// pause and the clock a test gives in place of its own. (Functions only, so that a test may
// include this beside the presenter's header.)

#include <cstdint>

// Puts in force the start platform with `pause`, and `clock` when one is given.
void useTestPlatform(void (*pause)(int32_t), int64_t (*clock)() = nullptr);
// Puts the start platform back in force.
void useStartPlatform();
