#pragma once

// A platform that shows nothing either, but has a vblank of its own every 16 ms on a thread of
// its own, which answers the retrace waits the way the desktop presenter does: the marked rows
// are taken (their marks cleared, their numbers kept in the copy's record) and then the wait
// returns. With the vblanks stopped (a minimised window) the waits are given up.

#include <cstdint>
#include <vector>

#include "platform/platform.h"

extern const Platform memoryVblankPlatform;

// The rows of every copy since the screen opened, in order.
std::vector<std::vector<int32_t>> memoryVblankCopies();
void stopMemoryVblanks(bool stopped);
