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
#include <optional>

#include "platform/platform.h"

// Where the game's wait and the presenter's watch of the vblank stand. "Watching" means the
// presenter has asked to be told of the next vblank. One wait at most is asked at a time (the
// game's thread is the only one that waits).
enum class RetraceState {
  Closed,           // no vblank clock: the waits sleep
  Idle,             // nobody waits, nothing is watched
  Watching,         // nobody waits; the presenter watches on after an answer
  Asked,            // a wait is asked; the presenter has yet to watch for it
  Awaited,          // a wait is asked and the presenter watches the vblank for it
  Overdue,          // a wait was given up (no vblanks for now); the waits sleep
  OverdueWatching,  // as Overdue, with the presenter watching for the late vblank
};

struct RetraceGate {
  std::mutex mutex;
  std::condition_variable answered;
  RetraceState state = RetraceState::Closed;
  // The counter of the vblank that answered the wait asked last; empty until it is answered.
  std::optional<uint64_t> answer;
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
// Presenter: it has asked to be told of the next vblank and not been told yet.
bool presenterWatches(RetraceGate& gate);

// Presenter, when a vblank has come: true when a wait is asked, to be answered after the copy;
// false when none is, and the presenter stops watching.
bool retraceWanted(RetraceGate& gate);
// Presenter: answers the wait asked with the vblank `msc`. It watches on for the next
// vblank, which the presenter asks for at once.
void answerRetrace(RetraceGate& gate, uint64_t msc);
