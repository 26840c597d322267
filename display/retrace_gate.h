#pragma once

// Where the game's retrace wait meets a presenter thread that watches the display's vertical
// blank. The game's thread asks and blocks; the presenter, once the vblank has come, copies
// the marked rows and then answers, so each frame reaches the display whole, right after the
// blank. A wait not answered within its patience (a minimised window has no vblanks) is given
// up, and the waits after it sleep instead until the overdue vblank has come.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "display/presenter.h"

struct RetraceGate {
  std::mutex mutex;
  std::condition_variable answered;
  bool open = false;        // a presenter with a working vblank clock answers
  uint64_t asked = 0;       // waits started
  uint64_t answeredTo = 0;  // waits answered
  uint64_t msc = 0;         // counter of the vblank that answered last
  bool watching = false;    // the presenter has asked to be told of the next vblank
  bool overdue = false;     // a wait was given up: the vblanks have stopped for now
};

constexpr auto retracePatience = std::chrono::milliseconds(100);

// Game's thread: blocks until the presenter answers. Not answered on the vblank (gate closed,
// vblanks overdue, patience run out): the caller sleeps. `rouse` tells a presenter that is not
// watching the vblank that it must.
RetraceWait awaitRetrace(RetraceGate& gate, std::chrono::milliseconds patience, void (*rouse)());

// Presenter: a vblank clock starts answering, or stops (the waits then sleep).
void openGate(RetraceGate& gate);
void closeGate(RetraceGate& gate);

// Presenter: the copies follow the retrace while a wait is asked or about to be, with the
// vblanks coming; otherwise the presenter keeps its own cycle.
bool copiesFollowRetrace(RetraceGate& gate);
// Presenter: a wait that the presenter must start watching for.
bool retraceAskedUnwatched(RetraceGate& gate);
void noteWatching(RetraceGate& gate);

// Presenter, when a vblank has come: true when a wait is asked, to be answered after the copy;
// false when none is, and the presenter stops watching.
bool retraceWanted(RetraceGate& gate);
// Presenter: answers the waits asked so far with the vblank `msc`. It watches on for the next
// vblank, which the presenter asks for at once.
void answerRetrace(RetraceGate& gate, uint64_t msc);
