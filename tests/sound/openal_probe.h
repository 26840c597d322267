#pragma once

// The desktop's OpenAL sound output as the tests and measurements look into it: the output on
// OpenAL's loopback device, which mixes only when asked and needs no sound card, and what the
// output's own records say (its mixer's pause, its objects, the device's timing).

#include <cstdint>

#include "platform/sound_output.h"

// openalSoundOutput, but its device is a loopback device rendering stereo in `renderType`
// (an ALC sample type; 0: 32-bit float). An unusable type makes setCooperation fail as a
// refusing device would. A released buffer is checked to leave no OpenAL object behind.
extern const SoundOutput openalLoopbackOutput;
void setLoopbackRenderType(int32_t renderType);

// Mixes `frames` stereo frames of 32-bit float samples into `samples` (2 * frames floats);
// while the mixer is paused they are silent and nothing moves on, as on a paused device.
// Returns soundErrorNotReady unless a float loopback device with a context is open.
int32_t renderLoopback(SoundDevice* device, float* samples, int32_t frames);

// Whether the device's mixer is paused because nothing plays. The pause after a sound's end
// is made on OpenAL's event thread, a moment after the mix in which it ended.
bool isMixerPaused(SoundDevice* device);

// The objects of the OpenAL output held through the watched output
// (tests/sound/watched_sound_output.h), and what released buffers left behind.
struct SoundObjectCounts {
  int32_t devices = 0;
  int32_t buffers = 0;     // SoundBuffer handles, primary and duplicates included
  int32_t sampleData = 0;  // samples, shared by a buffer and its duplicates
  int32_t alSources = 0;
  int32_t leftBehind = 0;  // OpenAL sources and buffers that outlived their released buffer
};
SoundObjectCounts soundObjectCounts();

// The device's mixing rate and the latency OpenAL reports, in nanoseconds (0 if unknown).
struct SoundDeviceTiming {
  int32_t mixingRate = 0;
  int32_t refreshRate = 0;  // mixing periods per second
  int64_t latencyNs = 0;
};
SoundDeviceTiming soundDeviceTiming(SoundDevice* device);
