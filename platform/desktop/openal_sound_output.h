#pragma once

// The desktop's sound output over OpenAL (the record the desktop platform carries), and what
// tests and measurements ask of it besides.
//
// The device's mixer is paused while no buffer plays and resumed by the next play, so that a
// silent game costs no mixing; OpenAL reports the end of each sound, and the pause follows
// the last one. Where OpenAL cannot report or pause, and on its wave file writer (which loses
// its file's end when paused), the mixer runs while the device is open.

#include <cstdint>

#include "platform/sound_output.h"

extern const SoundOutput openalSoundOutput;

// --- Test seams and measurement.

// Makes createSoundDevice open OpenAL's loopback device, which mixes only when asked
// (renderLoopback) and needs no sound card. `renderType` is the ALC sample type the context
// is asked for; an unusable type makes setCooperation fail as a refusing device would.
struct LoopbackOutput {
  bool enabled = false;
  int32_t renderType = 0;  // 0: 32-bit float
};
void useLoopbackOutput(const LoopbackOutput& output);

// Mixes `frames` stereo frames of 32-bit float samples into `samples` (2 * frames floats);
// while the mixer is paused they are silent and nothing moves on, as on a paused device.
// Returns soundErrorNotReady unless a loopback device with a context is open.
int32_t renderLoopback(SoundDevice* device, float* samples, int32_t frames);

// Whether the device's mixer is paused because nothing plays. The pause after a sound's end
// is made on OpenAL's event thread, a moment after the mix in which it ended.
bool isMixerPaused(SoundDevice* device);

// Live objects of the output, for checking that everything is released.
struct SoundObjectCounts {
  int32_t devices = 0;
  int32_t buffers = 0;     // SoundBuffer handles, primary and duplicates included
  int32_t sampleData = 0;  // OpenAL buffers holding samples
  int32_t alSources = 0;
};
SoundObjectCounts soundObjectCounts();

// The device's mixing rate and the latency OpenAL reports, in nanoseconds (0 if unknown).
struct SoundDeviceTiming {
  int32_t mixingRate = 0;
  int32_t refreshRate = 0;  // mixing periods per second
  int64_t latencyNs = 0;
};
SoundDeviceTiming soundDeviceTiming(SoundDevice* device);
