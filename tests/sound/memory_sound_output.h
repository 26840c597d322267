#pragma once

// A sound output in memory (memory_sound_output.cpp), for fuzzing the WAV loader.

#include <cstdint>

#include "platform/sound_output.h"

extern const SoundOutput memorySoundOutput;

// Live objects of the output, for checking that everything is released.
struct MemoryObjectCounts {
  int32_t devices = 0;
  int32_t buffers = 0;     // buffer handles, primary and duplicates included
  int32_t sampleData = 0;  // samples held, shared by a buffer and its duplicates
  int32_t sources = 0;     // buffers that can play
};
MemoryObjectCounts memoryObjectCounts();
