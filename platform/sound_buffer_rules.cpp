#include "platform/sound_buffer_rules.h"

bool isUsablePcm(const WaveFormat& format) {
  bool channelsOk = format.channels == 1 || format.channels == 2;
  bool bitsOk = format.bitsPerSample == 8 || format.bitsPerSample == 16;
  return format.formatTag == waveFormatPcm && channelsOk && bitsOk;
}

uint32_t frameBytes(const WaveFormat& format) {
  return uint32_t{format.channels} * format.bitsPerSample / 8;
}

int32_t checkStaticBuffer(const BufferDescription& description) {
  const WaveFormat* format = description.format;
  if (format == nullptr || !isUsablePcm(*format) || format->blockAlign != frameBytes(*format) ||
      format->samplesPerSec < frequencyMin || format->samplesPerSec > frequencyMax) {
    return soundErrorBadFormat;
  }
  if (description.bytes < minBufferBytes || description.bytes > maxBufferBytes) {
    return soundErrorInvalidParam;
  }
  return soundOk;
}
