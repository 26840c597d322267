#include "platform/desktop/presenter_wake.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>

namespace {

constexpr size_t mostInputs = 4;

timespec timeLeft(std::chrono::steady_clock::time_point deadline) {
  auto left = deadline - std::chrono::steady_clock::now();
  if (left < left.zero()) {
    left = left.zero();
  }
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
  auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(left - seconds);
  return {static_cast<time_t>(seconds.count()), static_cast<long>(nanoseconds.count())};
}

}  // namespace

bool openWakeSignal(WakeSignal& signal) {
  signal.fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  return signal.fd >= 0;
}

void closeWakeSignal(WakeSignal& signal) {
  if (signal.fd >= 0) {
    close(signal.fd);
    signal.fd = -1;
  }
}

void rouse(const WakeSignal& signal) {
  uint64_t one = 1;
  while (write(signal.fd, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

void sleepUntil(const WakeSignal& signal, std::span<WatchedInput> inputs,
                std::chrono::steady_clock::time_point deadline) {
  std::array<pollfd, mostInputs + 1> polled{};
  polled[0] = {signal.fd, POLLIN, 0};
  size_t count = 1;
  for (const WatchedInput& input : inputs.first(std::min(inputs.size(), mostInputs))) {
    polled[count++] = {input.fd, POLLIN, 0};  // a negative fd is skipped by poll
  }
  timespec wait = timeLeft(deadline);
  int32_t woken = ppoll(polled.data(), count, &wait, nullptr);
  for (size_t i = 0; i < inputs.size(); ++i) {
    inputs[i].ready = woken > 0 && i + 1 < count && (polled[i + 1].revents != 0);
  }
  if (woken > 0 && polled[0].revents != 0) {
    uint64_t roused = 0;
    [[maybe_unused]] ssize_t got = read(signal.fd, &roused, sizeof roused);
  }
}
