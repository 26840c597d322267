#include "input/input_tick.h"

#include <algorithm>

#include "input/input.h"
#include "platform/display_lost.h"
#include "platform/platform.h"

// One tick: the live input from the presenter and the platform, the clock, the journal, then
// the game-side state; and the pause of play, which is made of ticks too, so that a replay
// pauses and resumes where the recorded run did.

namespace {

InputJournal inputJournal = nullptr;
bool liveInputReplaced = false;
bool pauseAllowed = false;
bool paused = false;
bool pauseAsked = false;
bool focusedBefore = true;

FrameInput liveInput() {
  FrameInput input;
  platform().takeInput(input);
  input.ticks = platform().clock();
  return input;
}

FrameInput takeOneTick(InputTick tick) {
  const FrameInput live = liveInput();
  const FrameInput input = inputJournal != nullptr ? inputJournal(live, tick) : live;
  applyInputKeys(input);
  applyInputClock(input.ticks);
  return input;
}

bool brings(const FrameInput& input, int32_t code) {
  return std::find(input.keys.begin(), input.keys.begin() + input.keyCount, code) !=
         input.keys.begin() + input.keyCount;
}

bool togglesPause(const FrameInput& input) {
  return brings(input, 'p') || brings(input, 'P') || brings(input, pauseKeyCode);
}

// P or the Pause key, or the window losing the keyboard's focus, at any tick asks for a
// pause; it begins at the next Frame tick, between two frames.
void notePauseAsked(const FrameInput& input) {
  const bool lostFocus = focusedBefore && !input.focused;
  focusedBefore = input.focused;
  pauseAsked = pauseAsked || (pauseAllowed && (togglesPause(input) || lostFocus));
}

// Poll ticks until P, the Pause key or Escape, each after a sleep until a key comes; the time
// in between does not count.
void holdPaused(int64_t since) {
  paused = true;
  FrameInput input;
  do {
    awaitKeyForTick();
    endIfDisplayLost();
    input = takeOneTick(InputTick::Poll);
    focusedBefore = input.focused;
  } while (!togglesPause(input) && !brings(input, escapeKey));
  addPausedTime(input.ticks - since);
  paused = false;
}

}  // namespace

void setInputJournal(InputJournal journal, bool replacesLiveInput) {
  inputJournal = journal;
  liveInputReplaced = journal != nullptr && replacesLiveInput;
}

void awaitKeyForTick() {
  if (!liveInputReplaced) {
    platform().awaitKey(untilKeyArrives);
  }
}

void takeFrameInput(InputTick tick) {
  const FrameInput input = takeOneTick(tick);
  notePauseAsked(input);
  if (tick == InputTick::Frame && pauseAsked) {
    pauseAsked = false;
    holdPaused(input.ticks);
  }
}

void allowPause(bool allowed) {
  pauseAllowed = allowed;
  pauseAsked = false;
}

bool playPaused() {
  return paused;
}
