#pragma once

// The playfield: the screen an answer opens, its size and text grid, and the bats' places.

#include <cstdint>

#include "game/edition.h"

// The screen mode a playfield answer selects.
int32_t playfieldMode(int32_t answer, const Edition& chosen);

// Opens the screen in a mode; without any display the program says so and ends, and so it
// does when the display goes away later.
void openScreenOrEnd(int32_t mode);

// Opens the playfield the answer in game.playMode selects, unless it is already open.
void switchToPlayfield(const Edition& chosen);

// The screen's size into the game record.
void readScreenSize();

// Text cells of 8 x 14 on the two small playfields, of 8 x 16 on the others.
void sizeTextGrid();

// Fixes scale and centreX from the screen's size and stands both bats on the bottom edge.
void placeBats();
