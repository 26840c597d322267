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

}  // namespace

RetraceWait awaitRetrace(RetraceGate& gate, std::chrono::milliseconds patience, void (*rouse)()) {
  std::unique_lock lock(gate.mutex);
  if (gate.state == State::Closed || overdue(gate.state)) {
    return {};
  }
  gate.answer.reset();
  bool watching = gate.state == State::Watching;
  gate.state = watching ? State::Awaited : State::Asked;
  if (!watching) {
    lock.unlock();
    rouse();
    lock.lock();
  }
  gate.answered.wait_for(lock, patience,
                         [&] { return gate.answer.has_value() || gate.state == State::Closed; });
  if (gate.answer.has_value()) {
    return {true, *gate.answer};
  }
  if (gate.state != State::Closed) {
    gate.state = gate.state == State::Awaited ? State::OverdueWatching : State::Overdue;
  }
  return {};
}

void openGate(RetraceGate& gate) {
  std::lock_guard lock(gate.mutex);
  gate.state = State::Idle;
  gate.answer.reset();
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

bool retraceWanted(RetraceGate& gate) {
  std::lock_guard lock(gate.mutex);
  if (gate.state == State::Closed) {
    return false;
  }
  bool wanted = asked(gate.state);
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
  gate.answered.notify_all();
}
