#pragma once

// What the sound service takes as a static buffer's format and size. The OpenAL service and
// the stand-ins of it that tests use apply the same rules.

#include <cstdint>

#include "platform/sound_service.h"
#include "platform/wave_format.h"

// 8- or 16-bit PCM, mono or stereo.
bool isUsablePcm(const WaveFormat& format);
uint32_t frameBytes(const WaveFormat& format);

// soundOk, or the code createSoundBuffer returns for the description of a static buffer:
// soundErrorBadFormat for a format it cannot hold (its block align too must be one frame,
// its rate within the frequency range), soundErrorInvalidParam for a size outside
// minBufferBytes..maxBufferBytes.
int32_t checkStaticBuffer(const BufferDescription& description);
