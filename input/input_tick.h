#pragma once

// The parts of a tick that the key and timer files keep: applied once the journal has had
// the tick's input.

#include <cstdint>

#include "platform/frame_input.h"

// Queues the input's key codes (the queue's oldest give way), sets the key event flag when
// it brings any, and makes its key states the ones isKeyDown answers.
void applyInputKeys(const FrameInput& input);
// Makes the input's clock reading the one timerSeconds answers.
void applyInputClock(int64_t ticks);
// Takes paused time out of the timer from now on.
void addPausedTime(int64_t nanoseconds);
// Before a tick of a wait for a key: sleeps until the player's next key comes, unless the
// ticks take recorded input instead.
void awaitKeyForTick();
