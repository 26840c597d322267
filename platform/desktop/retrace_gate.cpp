#include "platform/desktop/retrace_gate.h"

#include <algorithm>

namespace {

using State = RetraceState;

bool watched(State state) {
  return state == State::Watching || state == State::Awaited || state == State::OverdueWatching;
}

bool overdue(State state) {
  return state == State::Overdue || state == State::OverdueWatching;
}

// A wait is asked and not answered yet (one given up stays asked until a vblank comes).
bool asked(State state) {
  return state == State::Asked || state == State::AskedLate || state == State::Awaited ||
         overdue(state);
}

using Clock = std::chrono::steady_clock;

Clock::time_point atNs(int64_t ns) {
  return Clock::time_point(
      std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(ns)));
}

// How the step that began at the last return ended, when the game asked for the next vblank.
enum class StepEnd { NotAStep, InTime, Late, LateInGrace };

// Seen by the presenter already (it found no wait asked), the step was late, and its need is
// known at once; else once the answer has come. Gaps longer than a frame are pauses of the
// game, not steps.
StepEnd endStep(RetraceGate& gate, int64_t nowNs) {
  gate.step = {};
  int64_t workNs = nowNs - gate.lastReturnNs;
  if (gate.lastMarginNs == 0 || workNs >= gate.vblanks.periodNs) {
    return StepEnd::NotAStep;
  }
  if (gate.state == State::Watching) {
    gate.step = {true, nowNs, gate.lastMarginNs};
    return StepEnd::InTime;
  }
  noteStepNeed(gate.margin, nowNs - gate.unwaitedSeenNs + gate.lastMarginNs);
  return nowNs - gate.unwaitedSeenNs <= gate.graceNs ? StepEnd::LateInGrace : StepEnd::Late;
}

void measureStep(RetraceGate& gate) {
  if (gate.step.pending) {
    noteStepNeed(gate.margin, gate.step.askedNs - gate.answerSeenNs + gate.step.marginNs);
    gate.step = {};
  }
}

// A margin before vblank `msc`, when the vblank clock can tell when it comes.
std::optional<int64_t> marginBefore(const RetraceGate& gate, uint64_t msc) {
  std::optional<int64_t> comes = predictVblank(gate.vblanks, msc);
  if (!comes.has_value()) {
    return std::nullopt;
  }
  return *comes - gate.margin.marginNs;
}

// How much of the frame's pause a wait returning a margin ahead sleeps through.
int64_t pauseToSleepThrough(const RetraceGate& gate) {
  const int64_t learned = gate.pauseFold.learnedNs;
  return learned < gate.margin.marginNs ? learned : 0;
}

// Sleeps until `until` or the gate's closing; an answer meanwhile does not wake the game.
void sleepUnnoticed(RetraceGate& gate, std::unique_lock<std::mutex>& lock,
                    Clock::time_point until) {
  gate.sleeperTimed = true;
  gate.answered.wait_until(lock, until, [&] { return gate.state == State::Closed; });
  gate.sleeperTimed = false;
}

// The wait goes on to a margin before the next vblank, where the clock tells it, and on through
// the frame's pause `pauseNs` that follows; true when it did. Asked while the presenter watches,
// the answer is the vblank after the last one told and comes unnoticed before that time; asked
// otherwise, the answer wakes the game first.
bool returnLate(RetraceGate& gate, std::unique_lock<std::mutex>& lock, bool watching,
                Clock::time_point deadline, int64_t pauseNs) {
  if (watching) {
    std::optional<int64_t> returnNs = marginBefore(gate, gate.vblanks.msc + 2);
    if (returnNs.has_value()) {
      sleepUnnoticed(gate, lock, std::min(atNs(*returnNs + pauseNs), deadline));
    }
    return returnNs.has_value() && gate.answer.has_value();
  }
  gate.answered.wait_until(lock, deadline,
                           [&] { return gate.answer.has_value() || gate.state == State::Closed; });
  std::optional<int64_t> returnNs = marginBefore(gate, gate.vblanks.msc + 1);
  if (!gate.answer.has_value() || !returnNs.has_value() || *returnNs <= steadyClockNs()) {
    return false;
  }
  sleepUnnoticed(gate, lock, atNs(*returnNs + pauseNs));
  return true;
}

}  // namespace

RetraceWait awaitRetrace(RetraceGate& gate, std::chrono::milliseconds patience, void (*rouse)()) {
  std::unique_lock lock(gate.mutex);
  if (gate.state == State::Closed || overdue(gate.state)) {
    return {};
  }
  const int64_t askedNs = steadyClockNs();
  gate.pauseFold.followsWait = false;
  const StepEnd stepEnd = endStep(gate, askedNs);
  const bool lateStep = stepEnd == StepEnd::Late || stepEnd == StepEnd::LateInGrace;
  gate.answer.reset();
  bool watching = gate.state == State::Watching;
  gate.state = watching                          ? State::Awaited
               : stepEnd == StepEnd::LateInGrace ? State::AskedLate
                                                 : State::Asked;
  if (!watching) {
    lock.unlock();
    rouse();
    lock.lock();
  }
  const auto deadline = atNs(askedNs) + patience;
  const int64_t pauseNs = pauseToSleepThrough(gate);
  const int64_t marginNs =
      returnLate(gate, lock, watching, deadline, pauseNs) ? gate.margin.marginNs : 0;
  gate.answered.wait_until(lock, deadline,
                           [&] { return gate.answer.has_value() || gate.state == State::Closed; });
  if (gate.answer.has_value()) {
    measureStep(gate);
    gate.lastReturnNs = steadyClockNs();
    gate.lastMarginNs = marginNs;
    gate.pauseFold.followsWait = marginNs > 0;
    gate.pauseFold.sleptNs = marginNs > 0 ? pauseNs : 0;
    return {true, *gate.answer, marginNs, lateStep};
  }
  gate.lastMarginNs = 0;
  if (gate.state != State::Closed) {
    gate.state = gate.state == State::Awaited ? State::OverdueWatching : State::Overdue;
  }
  return {};
}

std::chrono::nanoseconds pauseLeftAfterRetrace(RetraceGate& gate, std::chrono::nanoseconds pause) {
  std::lock_guard lock(gate.mutex);
  FramePauseFold& fold = gate.pauseFold;
  if (!fold.followsWait) {
    return pause;
  }
  fold.followsWait = false;
  fold.learnedNs = pause.count();
  return std::max(pause - std::chrono::nanoseconds(fold.sleptNs), std::chrono::nanoseconds(0));
}

void openGate(RetraceGate& gate, int64_t nominalPeriodNs) {
  std::lock_guard lock(gate.mutex);
  gate.state = State::Idle;
  gate.answer.reset();
  resetVblankClock(gate.vblanks, nominalPeriodNs);
  gate.margin = StepMargin{};
  gate.lastMarginNs = 0;
  gate.step = {};
  gate.pauseFold = {};
}

void closeGate(RetraceGate& gate) {
  std::lock_guard lock(gate.mutex);
  gate.state = State::Closed;
  gate.answered.notify_all();
}

bool copiesFollowRetrace(RetraceGate& gate) {
  std::lock_guard lock(gate.mutex);
  return gate.state == State::Watching || gate.state == State::Asked ||
         gate.state == State::AskedLate || gate.state == State::Awaited;
}

bool retraceAskedUnwatched(RetraceGate& gate) {
  std::lock_guard lock(gate.mutex);
  return gate.state == State::Asked || gate.state == State::Overdue;
}

std::optional<uint64_t> retraceAskedLate(RetraceGate& gate) {
  std::lock_guard lock(gate.mutex);
  if (gate.state != State::AskedLate) {
    return std::nullopt;
  }
  return gate.unwaitedMsc;
}

void noteWatching(RetraceGate& gate) {
  std::lock_guard lock(gate.mutex);
  switch (gate.state) {
    case State::Idle:
      gate.state = State::Watching;
      break;
    case State::Asked:
      gate.state = State::Awaited;
      break;
    case State::Overdue:
      gate.state = State::OverdueWatching;
      break;
    default:
      break;
  }
}

bool presenterWatches(RetraceGate& gate) {
  std::lock_guard lock(gate.mutex);
  return watched(gate.state);
}

bool retraceWanted(RetraceGate& gate, uint64_t msc, std::optional<int64_t> vblankNs) {
  std::lock_guard lock(gate.mutex);
  if (gate.state == State::Closed) {
    return false;
  }
  if (vblankNs.has_value()) {
    noteVblank(gate.vblanks, msc, *vblankNs);
  }
  bool wanted = asked(gate.state);
  (wanted ? gate.answerSeenNs : gate.unwaitedSeenNs) = steadyClockNs();
  gate.unwaitedMsc = wanted ? gate.unwaitedMsc : msc;
  if (!wanted) {
    gate.state = State::Idle;
  } else if (!watched(gate.state)) {
    bool inTime = gate.state == State::Asked || gate.state == State::AskedLate;
    gate.state = inTime ? State::Awaited : State::OverdueWatching;
  }
  return wanted;
}

void answerRetrace(RetraceGate& gate, uint64_t msc) {
  std::lock_guard lock(gate.mutex);
  gate.answer = msc;
  if (gate.state != State::Closed) {
    gate.state = State::Watching;
  }
  if (!gate.sleeperTimed) {
    gate.answered.notify_all();
  }
}
