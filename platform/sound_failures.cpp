#include "platform/sound_failures.h"

#include <array>
#include <cstddef>

namespace {

constexpr size_t soundCallCount = 7;

std::array<int32_t, soundCallCount> injectedFailures{};

}  // namespace

int32_t takeInjectedFailure(SoundCall call) {
  auto& slot = injectedFailures[static_cast<size_t>(call)];
  int32_t result = slot;
  slot = soundOk;
  return result;
}

void injectSoundFailure(SoundCall call, int32_t result) {
  injectedFailures[static_cast<size_t>(call)] = result;
}
