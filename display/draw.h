#pragma once

// Drawing primitives on the current screen: lines, box outlines, filled boxes and filled
// ellipses, with the exact pixel sets the game relies on for erasing by redrawing.

#include <cstdint>

#include "display/display_error.h"

enum class LineShape : int32_t { Line = 0, Box = 1, FilledBox = 2 };

constexpr uint16_t solidStyle = 0xFFFF;

// Float coordinate to pixel: half away from zero.
int32_t roundCoordinate(float v);

DisplayError drawLine(float x1, float y1, float x2, float y2, uint32_t colour, LineShape shape,
                      uint16_t style);

// Filled ellipse; aspect 0 means the screen's own (height / width * 4 / 3).
void drawCircle(float x, float y, float radius, uint32_t colour, float aspect);
