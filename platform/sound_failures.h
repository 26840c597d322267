#pragma once

// The failures injected into sound calls by injectSoundFailure: the OpenAL service and the
// stand-ins of it that tests use take them at the start of each call that can be made to fail.

#include <cstdint>

#include "platform/sound_service.h"

// The result injected into the next call of `call`, cleared once taken; soundOk if none.
int32_t takeInjectedFailure(SoundCall call);
