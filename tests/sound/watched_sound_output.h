#pragma once

// A sound output for tests that forwards every call to another output (watchSoundOutput),
// fails a call on demand, and keeps what the sound layer asked of it: each live buffer's size
// and format, and how many devices and buffers it holds. Its handles are the inner output's,
// so a test may call the inner output on them directly.

#include <cstdint>
#include <vector>

#include "platform/sound_output.h"

extern const SoundOutput watchedSoundOutput;

// The output every call goes on to; nullptr stands for outputWithoutDevice. Clears the
// failures and the watch.
void watchSoundOutput(const SoundOutput* inner);

// The calls a failure can be injected into.
enum class SoundCall {
  CreateDevice,
  SetCooperation,
  CreatePrimaryBuffer,
  SetOutputFormat,
  CreateBuffer,
  LockBuffer,
  DuplicateBuffer,
};
// A result no output gives, for a failure that stands for any refusal.
constexpr int32_t soundErrorInjected = -2099;
// The next call of `call` returns `result` without reaching the inner output (once).
void injectSoundFailure(SoundCall call, int32_t result);

// What a live buffer was created as; a duplicate is what its source was.
struct WatchedBuffer {
  bool primary = false;
  uint32_t bytes = 0;
  WaveFormat format{};
};
// The buffer's record, or nullptr for a handle the output did not give or has released.
const WatchedBuffer* watchedBuffer(SoundBuffer* buffer);

// Devices and buffers given out and not yet released.
struct WatchedCounts {
  int32_t devices = 0;
  int32_t buffers = 0;  // primary buffers and duplicates included
};
WatchedCounts watchedCounts();
// The buffers given out and not yet released.
std::vector<SoundBuffer*> watchedBufferHandles();
