#pragma once

// A playfield in memory for driving the game's operations directly: no window, pauses and
// controller rumbles that are recorded instead of waited or felt, a recording sound service,
// and helpers to read pixels,
// text cells and keys.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "game/edition.h"
#include "game/state.h"

// One thing the game asked of the outside, with what the game record and the display held
// at that moment.
struct PlayEvent {
  enum class Kind { Sleep, Play, PlayIfIdle, Rumble };
  Kind kind;
  int32_t value;  // milliseconds, the sound slot, or the key a rumbled controller holds
  int32_t count;  // copies asked for by PlayIfIdle, a rumble's milliseconds
  int64_t retraces;
  GameState state;
};

extern std::vector<PlayEvent> playEvents;

// Called from inside the recorded pause, after it has been logged; tests use it to look at
// the screen while the game waits, or to answer a prompt.
using PauseHook = void (*)(int32_t ms);
void setPauseHook(PauseHook hook);

// Both programs' editions as the programs have them; the full one with the recording sound
// service in place of the sound layer's.
extern const Edition fullEdition;
extern const Edition& silentEdition;

// The four playfields: the answer that selects each, and its screen size.
struct Playfield {
  int32_t answer;
  int32_t width;
  int32_t height;
};
constexpr Playfield playfield640{1, 640, 480};
constexpr Playfield playfield800{2, 800, 600};
constexpr Playfield playfield1024{3, 1024, 768};
constexpr Playfield playfield1280{4, 1280, 1024};

// Runs start-up's playfield steps for an answer on the memory presenter: the switch from
// the start screen, the size, the text grid where the edition sizes it, the game's colours
// and the bats' places.
void openPlayfieldByAnswer(int32_t answer);
// The same for one of the four playfields, checking its size.
void openPlayfield(Playfield field);

uint32_t pixelAt(int32_t x, int32_t y);
// Number of screen pixels of exactly this value.
int64_t countPixels(uint32_t value);
// Text of the text cells from 1-based (row, column) on, `length` characters long.
std::string textAt(int32_t row, int32_t column, size_t length);

void holdKey(int32_t scanCode, bool down);
// Queues each character of the text as a key.
void typeKeys(const std::string& text);

std::vector<int32_t> sleepsLogged();
std::vector<PlayEvent> soundsLogged();
std::vector<PlayEvent> rumblesLogged();

class PlayTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Puts both bats exactly at their homes.
  static void batsHome();
};
