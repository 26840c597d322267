#pragma once

// The design's own figures, written out for the tests to compare with: a test that compared
// with the game's constants would follow a wrong constant instead of showing it.

#include <cstdint>

namespace design {

constexpr uint32_t darkGreen = 0x143214;  // the background
constexpr uint32_t yellow = 0xFFFF00;     // the texts
constexpr uint32_t white = 0xFFFFFFFF;    // the centre line

// The sound slots: the bats' strokes and serves, the rebound, the laugh and the groan.
constexpr int32_t leftStrokeSlot = 0;
constexpr int32_t rightStrokeSlot = 1;
constexpr int32_t reboundSlot = 2;
constexpr int32_t laughSlot = 3;
constexpr int32_t groanSlot = 4;

constexpr int32_t framePauseMs = 1;
constexpr int32_t servePauseMs = 1000;
constexpr int32_t closingTextPauseMs = 500;
constexpr int32_t closingExtraPauseMs = 1000;
constexpr int32_t closingFinalPauseMs = 1000;

constexpr int32_t scoreRow = 1;
constexpr int32_t textColumnWidth = 8;
constexpr int32_t noDisplayStatus = 2;

}  // namespace design
