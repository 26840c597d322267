#pragma once

// What the player did since the game's last tick, gathered by a platform whose keys arrive
// apart from the game's thread (the desktop's presenter thread), or typed by the program itself
// (the answers given on the command line): the platform's takeInput hook hands it over as the
// tick's FrameInput (takePendingInput). The pending input has a lock of its own, never held
// across a wait; the game's key queue and key states (input/) change only at its ticks.

#include <cstdint>
#include <mutex>

#include "platform/frame_input.h"

// Guards the pending input between the thread that gathers it and the game's thread.
extern std::mutex pendingInputLock;

// The caller holds pendingInputLock. A pending list of 15 codes drops its oldest.
void pushKey(int32_t code);
// A key pressed since the last tick counts as held at that tick even when it was let go again,
// so that a short tap is seen. The caller holds pendingInputLock.
void setKeyState(int32_t scanCode, bool down);
// Releases all key states, pressed ones included; the caller holds pendingInputLock.
void clearKeyStates();
// Whether the game's window has the keyboard's focus; the caller holds pendingInputLock.
void setInputFocus(bool focused);
// Moves the pending input into `input` (keys, key states, focus; not the clock). Takes
// pendingInputLock. A platform's takeInput hook where the platform gathers the input here.
void takePendingInput(FrameInput& input);
// Sleeps until the pending input holds a key code, for ms at most (untilKeyArrives: no limit),
// or less when the display is lost meanwhile: a platform's wait for a key when it hands over
// the keys as they come.
void awaitPendingKey(int32_t ms);
