#include "platform/sound_buffer_rules.h"

#include <algorithm>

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

namespace {

// The control flag allows the change and the value is in [least, most].
template <typename Value>
bool allowsChange(const BufferSettings* settings, uint32_t control, Value value, Value least,
                  Value most) {
  return settings != nullptr && (settings->flags & control) != 0 && value >= least && value <= most;
}

// Hands out one of the settings.
template <typename Value>
int32_t readSetting(const BufferSettings* settings, Value BufferSettings::*setting, Value* value) {
  if (settings == nullptr || value == nullptr) {
    return soundErrorInvalidParam;
  }
  *value = settings->*setting;
  return soundOk;
}

}  // namespace

int32_t readVolume(const BufferSettings* settings, int32_t* volume) {
  return readSetting(settings, &BufferSettings::volume, volume);
}

int32_t changeVolume(BufferSettings* settings, int32_t volume) {
  if (!allowsChange(settings, bufferControlVolume, volume, volumeMin, volumeMax)) {
    return soundErrorInvalidParam;
  }
  settings->volume = volume;
  return soundOk;
}

int32_t readPan(const BufferSettings* settings, int32_t* pan) {
  return readSetting(settings, &BufferSettings::pan, pan);
}

int32_t changePan(BufferSettings* settings, int32_t pan) {
  if (!allowsChange(settings, bufferControlPan, pan, panLeft, panRight)) {
    return soundErrorInvalidParam;
  }
  settings->pan = pan;
  return soundOk;
}

int32_t readFrequency(const BufferSettings* settings, uint32_t* frequency) {
  return readSetting(settings, &BufferSettings::frequency, frequency);
}

int32_t changeFrequency(BufferSettings* settings, uint32_t frequency) {
  if (!allowsChange(settings, bufferControlFrequency, frequency, frequencyMin, frequencyMax)) {
    return soundErrorInvalidParam;
  }
  settings->frequency = frequency;
  return soundOk;
}

bool isPositionInside(uint32_t offset, uint32_t bufferBytes) {
  return offset < bufferBytes;
}

void reportCursors(uint32_t position, uint32_t* playCursor, uint32_t* writeCursor) {
  if (playCursor != nullptr) {
    *playCursor = position;
  }
  if (writeCursor != nullptr) {
    *writeCursor = position;
  }
}

int32_t lockSamples(uint8_t* samples, uint32_t size, bool busy, uint32_t offset, uint32_t bytes,
                    void** first, uint32_t* firstBytes, void** second, uint32_t* secondBytes) {
  if (first == nullptr || firstBytes == nullptr || offset >= size || bytes > size) {
    return soundErrorInvalidParam;
  }
  if (busy) {
    return soundErrorBusy;
  }
  uint32_t firstPart = std::min(bytes, size - offset);
  uint32_t secondPart = bytes - firstPart;
  if (secondPart > 0 && (second == nullptr || secondBytes == nullptr)) {
    return soundErrorInvalidParam;
  }
  *first = samples + offset;
  *firstBytes = firstPart;
  if (second != nullptr && secondBytes != nullptr) {
    *second = secondPart > 0 ? samples : nullptr;
    *secondBytes = secondPart;
  }
  return soundOk;
}
