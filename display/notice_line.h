#pragma once

// A line of text shown over the game's screen while something outside the game goes on (a
// network game waiting for its other player): drawn in the console's font and colours from a
// text position on, with the pixels under it kept, and put back when it is cleared, so that
// the game's picture is then exactly as it was. It leaves the text cursor and the line
// editor's cells alone. One line at a time.

#include <cstdint>
#include <string_view>

// Shows `text` (code page 437) from text row and column (counted from 1) on, cut at the
// screen's right edge; a line shown before is cleared first. Nothing without a screen.
void showNoticeLine(int32_t row, int32_t column, std::string_view text);
// Puts back what the line covered; nothing when no line is shown.
void clearNoticeLine();
