#include "platform/desktop/retrace_gate.h"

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
  return state == State::Asked || state == State::Awaited || overdue(state);
}

using Clock = std::chrono::steady_clock;

Clock::time_point atNs(int64_t ns) {
  return Clock::time_point(
      std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(ns)));
}

// The step that began at the last return ended now, when the game asked for the next vblank.
// Seen by the presenter already (it found no wait asked): the step was late, and its need is
// known at once; else once the answer has come. Gaps longer than a frame are pauses of the
// game, not steps.
bool endStep(RetraceGate& gate, int64_t nowNs) {
  gate.step = {};
  int64_t workNs = nowNs - gate.lastReturnNs;
  if (gate.lastMarginNs == 0 || workNs >= gate.vblanks.periodNs) {
    return false;
  }
  if (gate.state != State::Watching) {
    return noteStepNeed(gate.margin, nowNs - gate.unwaitedSeenNs + gate.lastMarginNs);
  }
  gate.step = {true, nowNs, gate.lastMarginNs};
  return false;
}

void measureStep(RetraceGate& gate) {
  if (gate.step.pending) {
    noteStepNeed(gate.margin, gate.step.askedNs - gate.answerSeenNs + gate.step.marginNs);
    gate.step = {};
  }
}

// A margin before the vblank after the awaited one, when the vblank clock can tell it.
std::optional<int64_t> lateReturnNs(const RetraceGate& gate) {
  std::optional<int64_t> after = predictVblank(gate.vblanks, gate.vblanks.msc + 2);
  if (!after.has_value()) {
    return std::nullopt;
  }
  return *after - gate.margin.marginNs;
}

}  // namespace

RetraceWait awaitRetrace(RetraceGate& gate, std::chrono::milliseconds patience, void (*rouse)()) {
  std::unique_lock lock(gate.mutex);
  if (gate.state == State::Closed || overdue(gate.state)) {
    return {};
  }
  const int64_t askedNs = steadyClockNs();
  const bool lateStep = endStep(gate, askedNs);
  gate.answer.reset();
  bool watching = gate.state == State::Watching;
  gate.state = watching ? State::Awaited : State::Asked;
  std::optional<int64_t> returnNs = watching ? lateReturnNs(gate) : std::nullopt;
  if (!watching) {
    lock.unlock();
    rouse();
    lock.lock();
  }
  const auto deadline = atNs(askedNs) + patience;
  int64_t marginNs = 0;
  if (returnNs.has_value()) {
    // Woken only by the time (or a closing gate): the answer comes before it, unnoticed.
    gate.sleeperTimed = true;
    gate.answered.wait_until(lock, std::min(atNs(*returnNs), deadline),
                             [&] { return gate.state == State::Closed; });
    gate.sleeperTimed = false;
    marginNs = gate.answer.has_value() ? gate.margin.marginNs : 0;
  }
  gate.answered.wait_until(lock, deadline,
                           [&] { return gate.answer.has_value() || gate.state == State::Closed; });
  if (gate.answer.has_value()) {
    measureStep(gate);
    gate.lastReturnNs = steadyClockNs();
    gate.lastMarginNs = marginNs;
    return {true, *gate.answer, marginNs, lateStep};
  }
  gate.lastMarginNs = 0;
  if (gate.state != State::Closed) {
    gate.state = gate.state == State::Awaited ? State::OverdueWatching : State::Overdue;
  }
  return {};
}

void openGate(RetraceGate& gate, int64_t nominalPeriodNs) {
  std::lock_guard lock(gate.mutex);
  gate.state = State::Idle;
  gate.answer.reset();
  resetVblankClock(gate.vblanks, nominalPeriodNs);
  gate.margin = StepMargin{};
  gate.lastMarginNs = 0;
  gate.step = {};
}

void closeGate(RetraceGate& gate) {
  std::lock_guard lock(gate.mutex);
  gate.state = State::Closed;
  gate.answered.notify_all();
}

bool copiesFollowRetrace(RetraceGate& gate) {
  std::lock_guard lock(gate.mutex);
  return gate.state == State::Watching || gate.state == State::Asked ||
         gate.state == State::Awaited;
}

bool retraceAskedUnwatched(RetraceGate& gate) {
  std::lock_guard lock(gate.mutex);
  return gate.state == State::Asked || gate.state == State::Overdue;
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
  if (!wanted) {
    gate.state = State::Idle;
  } else if (!watched(gate.state)) {
    gate.state = gate.state == State::Asked ? State::Awaited : State::OverdueWatching;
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
