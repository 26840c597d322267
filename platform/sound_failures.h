#pragma once

// Failures injected into sound calls, for the tests: the OpenAL output and the stand-ins of it
// that tests use take them at the start of each call that can be made to fail.

#include <cstdint>

#include "platform/sound_output.h"

// The sound calls a failure can be injected into.
enum class SoundCall {
  CreateDevice,
  SetCooperation,
  CreatePrimaryBuffer,
  SetOutputFormat,
  CreateBuffer,
  LockBuffer,
  DuplicateBuffer,
};
// The next call of `call` returns `result` without doing anything (once). 0 clears it.
void injectSoundFailure(SoundCall call, int32_t result);

// The result injected into the next call of `call`, cleared once taken; soundOk if none.
int32_t takeInjectedFailure(SoundCall call);
