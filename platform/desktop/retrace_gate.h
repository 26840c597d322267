#pragma once

// Where the game's retrace wait meets a presenter thread that watches the display's vertical
// blank. The game's thread asks and blocks; the presenter, once the vblank has come, copies
// the marked rows and then answers, so each frame reaches the display whole, right after the
// blank. A wait not answered within its patience (a minimised window has no vblanks) is given
// up, and the waits after it sleep instead until the overdue vblank has come.
//
// Where the presenter tells when each vblank came, a wait asked while the presenter watches on
// (frame after frame) returns not at the vblank but a step margin before the next one
// (step_timing.h), so that the game's next step takes the keys as late as it can and still
// makes that vblank. The game sleeps until then without being woken by the answer.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>

#include "platform/desktop/step_timing.h"
#include "platform/platform.h"

// Where the game's wait and the presenter's watch of the vblank stand. "Watching" means the
// presenter has asked to be told of the next vblank. One wait at most is asked at a time (the
// game's thread is the only one that waits).
enum class RetraceState {
  Closed,           // no vblank clock: the waits sleep
  Idle,             // nobody waits, nothing is watched
  Watching,         // nobody waits; the presenter watches on after an answer
  Asked,            // a wait is asked; the presenter has yet to watch for it
  AskedLate,        // a step begun late is done just after its vblank: the presenter answers
                    // the wait with that vblank at once
  Awaited,          // a wait is asked and the presenter watches the vblank for it
  Overdue,          // a wait was given up (no vblanks for now); the waits sleep
  OverdueWatching,  // as Overdue, with the presenter watching for the late vblank
};

// A step begun late that is done this soon after the vblank it was begun for still goes out
// with that vblank: the copy and the put come as soon after it as for a step done before it
// when the presenter is slow to wake.
constexpr int64_t lateStepGraceNs = 1'000'000;

// The game pauses briefly after a retrace wait, before its step (the frame loop's pause). A
// wait that returns a margin ahead sleeps through that pause too, so that the game wakes once
// a frame rather than twice, and the pause after it is shortened by as much. The pause's
// length is learnt from the first pause after each such wait; one as long as the margin or
// longer is no frame's pause and is not slept through.
struct FramePauseFold {
  int64_t learnedNs = 0;     // the pause that came after the last wait with a margin
  int64_t sleptNs = 0;       // how much of it the last wait slept through
  bool followsWait = false;  // no pause has come since that wait
};

// A step whose need is known once the presenter has seen the vblank it was for.
struct StepUnderWay {
  bool pending = false;
  int64_t askedNs = 0;   // when the game asked for that vblank
  int64_t marginNs = 0;  // the margin it began with
};

struct RetraceGate {
  std::mutex mutex;
  std::condition_variable answered;
  RetraceState state = RetraceState::Closed;
  // The counter of the vblank that answered the wait asked last; empty until it is answered.
  std::optional<uint64_t> answer;

  // The late start (all on the steady clock, in ns).
  VblankClock vblanks;
  StepMargin margin;
  bool sleeperTimed = false;   // the game sleeps until its time; an answer needs no notice
  int64_t answerSeenNs = 0;    // when the presenter saw the vblank that answered
  int64_t unwaitedSeenNs = 0;  // when it last saw a vblank that no wait was asked for
  uint64_t unwaitedMsc = 0;
  int64_t lastReturnNs = 0;
  int64_t lastMarginNs = 0;  // the margin the last wait returned with; 0 at the vblank
  StepUnderWay step;
  FramePauseFold pauseFold;
  int64_t graceNs = lateStepGraceNs;  // tests widen or close it
};

constexpr auto retracePatience = std::chrono::milliseconds(100);

// Game's thread: blocks until the presenter answers. Not answered on the vblank (gate closed,
// vblanks overdue, patience run out): the caller sleeps. `rouse` tells a presenter that is not
// watching the vblank that it must.
RetraceWait awaitRetrace(RetraceGate& gate, std::chrono::milliseconds patience, void (*rouse)());

// Game's thread, at a pause of `pause`: how long it must still sleep, less what the last
// retrace wait slept of it already.
std::chrono::nanoseconds pauseLeftAfterRetrace(RetraceGate& gate, std::chrono::nanoseconds pause);

// Presenter: a vblank clock starts answering, or stops (the waits then sleep). The nominal
// period (0 when not known) starts the vblank clock's estimate.
void openGate(RetraceGate& gate, int64_t nominalPeriodNs = 0);
void closeGate(RetraceGate& gate);

// Presenter: the copies follow the retrace while a wait is asked or about to be, with the
// vblanks coming; otherwise the presenter shows what the game drew when it pauses.
bool copiesFollowRetrace(RetraceGate& gate);
// Presenter: a wait that the presenter must start watching for.
bool retraceAskedUnwatched(RetraceGate& gate);
// Presenter: a wait to answer at once with the vblank it names (AskedLate).
std::optional<uint64_t> retraceAskedLate(RetraceGate& gate);
void noteWatching(RetraceGate& gate);
// Presenter: it has asked to be told of the next vblank and not been told yet.
bool presenterWatches(RetraceGate& gate);

// Presenter, when vblank `msc` has come (at `vblankNs` on the steady clock, where the display
// tells it): true when a wait is asked, to be answered after the copy; false when none is, and
// the presenter stops watching.
bool retraceWanted(RetraceGate& gate, uint64_t msc, std::optional<int64_t> vblankNs = std::nullopt);
// Presenter: answers the wait asked with the vblank `msc`. It watches on for the next
// vblank, which the presenter asks for at once.
void answerRetrace(RetraceGate& gate, uint64_t msc);
