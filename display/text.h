#pragma once

// The text console on the graphics screen and the prompt-and-answer line editor.

#include <cstdint>
#include <string_view>

// Prints code page 437 text at the text cursor, opaque in the current colours.
// Character 255 printed alone draws the input cursor (the cell's bottom pixel row).
void printText(std::string_view text, bool newline);

// Prints the prompt (and "? " when asked), lets the user edit one line and returns the
// number it holds.
int32_t inputInteger(std::string_view prompt, bool addQuestionMark);

// The number in an answer line: one field, decimal (rounded, ties to even, when it holds a
// "."), or &H/&O/&B hexadecimal, octal or binary; 0 when there are no digits.
int32_t parseInteger(std::string_view line);
