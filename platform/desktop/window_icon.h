#pragma once

// The picture the game's window shows as its icon: the bat and ball of the desktop icons,
// drawn by the icon generator at build time.

#include <cstdint>

constexpr int32_t windowIconSize = 64;
// 0xAARRGGBB, rows from the top.
extern const uint32_t windowIconPixels[windowIconSize * windowIconSize];
