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
// The mouse pointer goes to the window's corner, hidden, its confinement left as it is.
constexpr int32_t mouseCornerX = 0;
constexpr int32_t mouseCornerY = 0;
constexpr int32_t mouseHidden = 0;
constexpr int32_t mouseClipKept = -1;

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

// ---- Play: ball, bats, point cycle and closing ----

// Text positions are computed from pixel x by this many pixels per text column.
constexpr int32_t textColumnWidth = 8;

// Ball drawing: a filled circle at the screen's own aspect.
constexpr float screenAspect = 0;

// Serve: the right bat serves from two radii inside its home x, the left bat from three radii
// in front of its home x; from half the screen height, vx = screenWidth / 200 towards the
// receiver and vy = 4 r - 2 for a random r in [0, 1).
constexpr int32_t rightServeRadii = 2;
constexpr int32_t leftServeRadii = 3;
constexpr double serveHeightDivisor = 2.0;
constexpr double serveSpeedDivisor = 200.0;
constexpr double serveVySpread = 4.0;
constexpr double serveVyOffset = 2.0;

// Contact test: fixed extents, equal to the default ball radius and bat size.
constexpr double contactBallReach = 8;
constexpr double contactBatWidth = 10;
constexpr double contactBatHeight = 80;

// Stroke: vx gains up to (the bat's distance from its own side edge) / 200 towards the
// opponent; vy changes by 2 r - 2.
constexpr double strokeDistanceDivisor = 200.0;
constexpr double strokeVySpread = 2.0;
constexpr double strokeVyOffset = 2.0;

// Horizontal speed: each rebound from the top or bottom keeps 90%; above the ceiling it
// keeps 95% a frame; below the floor it doubles.
constexpr double reboundSpeedFactor = 0.9;
constexpr double speedCeiling = 8;
constexpr double ceilingSpeedFactor = 0.95;
constexpr double speedFloor = 1;
constexpr double floorSpeedFactor = 2;

// Sound slots. A stroke or a rebound starts its slot only when it is not already sounding.
constexpr int32_t leftBatSoundSlot = 0;   // the left bat's stroke and serve
constexpr int32_t rightBatSoundSlot = 1;  // the right bat's stroke and serve
constexpr int32_t reboundSoundSlot = 2;
constexpr int32_t rightWinsSoundSlot = 3;  // the computer laughs
constexpr int32_t leftWinsSoundSlot = 4;   // the computer groans
constexpr int32_t soundCopiesPerRequest = 1;

// A stroke by a player's bat gives the controllers that steer it a short rumble: the low- and
// high-frequency motors at a quarter and a half of their strength (of 65535), for 80 ms.
constexpr uint16_t strokeRumbleLow = 0x4000;
constexpr uint16_t strokeRumbleHigh = 0x8000;
constexpr int32_t strokeRumbleMs = 80;

// Bats in play. The computer aims the bat's x 20 pixels beside the ball's centre (right of it
// for the right bat, left of it for the left bat) and its top 40 pixels above the ball, which
// puts the bat's middle on the ball.
constexpr double batAimOffsetX = 20;
constexpr double batAimOffsetY = 40;
// The right bat chases while the ball is right of centreX - nearest(x) div 6, the demo's left
// bat while it is left of nearest(x) div 5 + centreX.
constexpr int32_t rightBatReachDivisor = 6;
constexpr int32_t leftBatReachDivisor = 5;
constexpr float rightBatStepX = 1;  // chasing and going home
constexpr float leftBatChaseStepX = 1;
constexpr float leftBatFastChaseStepX = 2;  // while the ball flies fast towards it
constexpr double leftBatFastBallVx = -5;    // "fast" is vx strictly below this
constexpr float leftBatHomeStepX = 2;
constexpr float rightArrowStep = 2;  // the other three arrows step by scale
// With two players the left bat takes W, A, S, D (set-1 scan codes) for up, back, down and
// forward, and the right bat the arrows in their own directions, with the same steps
// mirrored: forward (left) by rightArrowStep, back (right) by scale.
constexpr int32_t scanLeftPlayerUp = 0x11;       // W
constexpr int32_t scanLeftPlayerBack = 0x1E;     // A
constexpr int32_t scanLeftPlayerDown = 0x1F;     // S
constexpr int32_t scanLeftPlayerForward = 0x20;  // D
// Between points a bat walks home one whole pixel per frame on each axis.
constexpr float walkHomeStep = 1;

// Point cycle.
constexpr float openingLogoOffsetX = 200;  // half the logo's width: centred on centreX
constexpr const char* demoPrompt = "0 = Demo, 1 = Spiel ";
constexpr int32_t demoPromptColumnOffset = 10;  // column centreX div 8 - 10
constexpr int32_t demoPlayMode = 0;
constexpr int32_t scoreRow = 1;
constexpr int32_t scoreColumnOffset = 2;  // column centreX div 8 - 2
constexpr const char* scoreGap = "    ";
constexpr uint16_t centreLineStyle = 0xFF00;  // 8 pixels drawn, 8 left
constexpr int32_t pointsPerWonPoint = 1;
constexpr int32_t servePauseMs = 1000;

// Closing sequence.
constexpr const char* closingText = "E N D E . . .";
constexpr int32_t closingRowDivisor = 32;  // row screenHeight div 32 + 1
constexpr int32_t closingRowOffset = 1;
constexpr int32_t closingColumnOffset = 10;  // column centreX div 8 - 10
constexpr int32_t closingTextPauseMs = 500;
constexpr int32_t closingExtraPauseMs = 1000;  // before the outline screenHeight div 2 - 1
constexpr int32_t closingExtraPauseLead = 1;
constexpr int32_t closingLastOutlineDivisor = 2;  // the last outline is screenHeight div 2
constexpr int32_t closingFinalPauseMs = 1000;

// Start-up details of the bigger program.
constexpr const char* gameWindowTitle = "Kesto's Tablo";
constexpr uint16_t soundChannels = 2;
constexpr uint32_t soundSamplesPerSec = 11025;
constexpr uint16_t soundBitsPerSample = 8;

// Playfield answers with a screen of their own; every other answer opens 1024 x 768, and
// 0 keeps 640 x 480 where the edition says so.
constexpr int32_t playfield640x480 = 1;
constexpr int32_t playfield800x600 = 2;
constexpr int32_t playfield1280x1024 = 4;
constexpr int32_t playfieldAnswerZero = 0;

// Exit statuses: a normal end, and a display that cannot be opened at all.
constexpr int32_t normalExitStatus = 0;
constexpr int32_t noDisplayExitStatus = 2;

// Where the two programs differ; each program entry puts its own values in its Edition.
constexpr int32_t demoPromptRowWithSound = 25;
constexpr int32_t demoPromptRowSilent = 20;
constexpr int32_t batMarginWithSound = 10;
constexpr int32_t batMarginSilent = 5;
