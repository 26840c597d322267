#include "platform/display_lost.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

std::atomic<bool> lost{false};
std::atomic<bool> handling{false};
std::atomic<void (*)()> lostHandler{nullptr};
std::mutex wakeMutex;
std::condition_variable wake;

}  // namespace

void noteDisplayLost() {
  {
    std::lock_guard lock(wakeMutex);
    lost = true;
  }
  wake.notify_all();
}

bool displayLost() {
  return lost;
}

void onDisplayLost(void (*handler)()) {
  lostHandler = handler;
}

void endIfDisplayLost() {
  void (*handler)() = lostHandler;
  // The handler's cleanups may pause again; they must not start it a second time.
  if (lost && handler != nullptr && !handling.exchange(true)) {
    handler();
  }
}

void sleepUnlessDisplayLost(int32_t ms) {
  sleepUnlessDisplayLost(std::chrono::milliseconds(ms));
}

void sleepUnlessDisplayLost(std::chrono::nanoseconds time) {
  std::unique_lock lock(wakeMutex);
  wake.wait_for(lock, time, [] { return lost.load(); });
}

void sleepUntilReady(int32_t ms, bool (*ready)()) {
  std::unique_lock lock(wakeMutex);
  auto woken = [ready] { return lost.load() || ready(); };
  if (ms < 0) {
    wake.wait(lock, woken);
  } else {
    wake.wait_for(lock, std::chrono::milliseconds(ms), woken);
  }
}

void rouseSleepers() {
  // Taken once, so that a sleeper that has just asked `ready` is asleep before the notice.
  { std::lock_guard lock(wakeMutex); }
  wake.notify_all();
}
