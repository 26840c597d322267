#pragma once

// The PCM format record shared by WAV files and the sound output. The field order and
// widths are those of a WAV file's "fmt " chunk, so its first 18 bytes read straight in.

#include <cstdint>

struct WaveFormat {
  uint16_t formatTag = 0;
  uint16_t channels = 0;
  uint32_t samplesPerSec = 0;
  uint32_t avgBytesPerSec = 0;
  uint16_t blockAlign = 0;
  uint16_t bitsPerSample = 0;
  uint16_t extraSize = 0;  // bytes of format data after this record
};

// Bytes of the record as it lies in a file (no padding).
constexpr int32_t waveFormatFileBytes = 18;
constexpr uint16_t waveFormatPcm = 1;
