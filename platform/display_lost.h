#pragma once

// The display going away under a running game: the X server ends or crashes, or the window
// is destroyed from outside. The presenter thread notes it and stops touching the display;
// the game's thread finds it at its next pause, retrace wait or key poll and ends through the
// handler the game gave, so that the program's cleanups run on the game's own thread.

#include <chrono>
#include <cstdint>

// Any thread; wakes every pause that sleepUnlessDisplayLost is in.
void noteDisplayLost();
bool displayLost();

// What the game's thread does once the display is lost; it must not return. Without a
// handler the loss is only noted.
void onDisplayLost(void (*handler)());

// Called on the game's thread wherever it waits: runs the handler (once) when the display
// is lost.
void endIfDisplayLost();

// Sleeps for ms (or the time given), or less when the display is lost meanwhile.
void sleepUnlessDisplayLost(int32_t ms);
void sleepUnlessDisplayLost(std::chrono::nanoseconds time);

// Sleeps for ms (no limit when negative) or until `ready` holds, or less when the display is
// lost meanwhile. `ready` is asked at the start and again at every rouseSleepers().
void sleepUntilReady(int32_t ms, bool (*ready)());
// Any thread, after making a sleeper's `ready` hold: the sleeps ask again.
void rouseSleepers();
