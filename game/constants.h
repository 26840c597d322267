#pragma once

// Every number that shapes play, in one place. Where the silent build differs, the value
// lives in its Edition (game/edition.h) instead.

#include <cstdint>

// Colours, 0xRRGGBB unless the top byte is given.
constexpr uint32_t backgroundColour = 0x143214;  // dark green
constexpr uint32_t textColour = 0xFFFF00;        // yellow
constexpr uint32_t centreLineColour = 0xFFFFFFFF;
constexpr uint32_t closingColour = 0x000000;

// Start-up and main loop.
constexpr int32_t startMode = 18;  // 640 x 480
constexpr int32_t screenDepth = 32;
constexpr int32_t screenPages = 0;
constexpr int32_t anyRefreshRate = 0;
constexpr int32_t modeFor800x600 = 19;
constexpr int32_t modeFor1024x768 = 20;
constexpr int32_t modeFor1280x1024 = 21;
constexpr int32_t playfieldPromptRow = 10;
constexpr int32_t playfieldPromptColumn = 20;
constexpr const char* playfieldPrompt = "Spielfeld 1 - 4 ";
constexpr int32_t logoWidth = 400;
constexpr int32_t logoHeight = 96;
constexpr float logoStartX = 120;
constexpr float logoY = 20;
constexpr const char* logoFile = "tblogo.bmp";
constexpr float scaleDivisor = 200;
constexpr double playTimeLimit = 900;  // seconds
constexpr int32_t framePauseMs = 1;

// Text grid after the playfield switch: width div 8 columns by height div 14 rows for the
// playfields 1 and 2, height div 16 rows otherwise.
constexpr int32_t gridColumnDivisor = 8;
constexpr int32_t gridRowDivisorSmall = 14;
constexpr int32_t gridRowDivisorLarge = 16;

// Bat placement relative to the centre line and the side edges.
constexpr int32_t rightBatStartOffset = 40;
constexpr int32_t rightBatInnerOffset = 60;
constexpr int32_t rightBatOuterMargin = 20;
constexpr int32_t leftBatStartOffset = 40;
constexpr int32_t leftBatInnerOffset = 70;
constexpr int32_t leftBatOuterX = 10;
