#include "display/retrace_gate.h"

RetraceWait awaitRetrace(RetraceGate& gate, std::chrono::milliseconds patience, void (*rouse)()) {
  std::unique_lock lock(gate.mutex);
  if (!gate.open || gate.overdue) {
    return {};
  }
  uint64_t ticket = ++gate.asked;
  if (!gate.watching) {
    lock.unlock();
    rouse();
    lock.lock();
  }
  bool answered = gate.answered.wait_for(lock, patience,
                                         [&] { return gate.answeredTo >= ticket || !gate.open; });
  if (answered && gate.answeredTo >= ticket) {
    return {true, gate.msc};
  }
  gate.overdue = gate.open;
  return {};
}

void openGate(RetraceGate& gate) {
  std::lock_guard lock(gate.mutex);
  gate.open = true;
  gate.asked = gate.answeredTo = 0;
  gate.watching = gate.overdue = false;
}

void closeGate(RetraceGate& gate) {
  std::lock_guard lock(gate.mutex);
  gate.open = false;
  gate.watching = false;
  gate.answered.notify_all();
}

bool copiesFollowRetrace(RetraceGate& gate) {
  std::lock_guard lock(gate.mutex);
  return gate.open && !gate.overdue && (gate.watching || gate.asked > gate.answeredTo);
}

bool retraceAskedUnwatched(RetraceGate& gate) {
  std::lock_guard lock(gate.mutex);
  return gate.open && !gate.watching && gate.asked > gate.answeredTo;
}

void noteWatching(RetraceGate& gate) {
  std::lock_guard lock(gate.mutex);
  gate.watching = true;
}

bool retraceWanted(RetraceGate& gate) {
  std::lock_guard lock(gate.mutex);
  bool wanted = gate.asked > gate.answeredTo;
  gate.watching = wanted;
  return wanted;
}

void answerRetrace(RetraceGate& gate, uint64_t msc) {
  std::lock_guard lock(gate.mutex);
  gate.answeredTo = gate.asked;
  gate.msc = msc;
  gate.overdue = false;
  gate.watching = true;
  gate.answered.notify_all();
}
