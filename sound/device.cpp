#include "sound/device.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/platform.h"
#include "platform/program_exit.h"
#include "platform/system.h"
#include "sound/riff_file.h"
#include "sound/wave.h"

namespace {

constexpr int32_t bitsPerByte = 8;
constexpr int32_t playOnce = 0;

// Sound errors are told in the platform's error box.
void showErrorBox(void* owner, const char* text, const char* caption) {
  platform().showMessageBox(owner, text, caption);
}

SoundErrorExit errorExit{showErrorBox, endProgram};

// The slot's buffer, or nullptr for an empty slot or a number outside the table.
SoundBuffer* slotBuffer(int64_t slot) {
  const auto& slots = soundModule().soundSlots;
  if (slot < 0 || slot >= static_cast<int64_t>(slots.size())) {
    return nullptr;
  }
  return slots[static_cast<size_t>(slot)];
}

void emptySlot(SoundBuffer*& entry) {
  if (entry != nullptr) {
    platformSound().releaseSoundBuffer(entry);
    entry = nullptr;
  }
}

int32_t rewindAndPlayOnce(SoundBuffer* buffer) {
  const SoundOutput& output = platformSound();
  output.setBufferPosition(buffer, 0);
  return output.playBuffer(buffer, playOnce);
}

// Loads into `slot` with `load` and fills the next count - 1 slots with copies, highest first.
template <typename Load>
int32_t loadIntoSlots(int32_t slot, int32_t count, const Load& load) {
  if (slot < 0 || count < 1 || slot > slotTableLimit - count) {
    return slotEmpty;
  }
  SoundModule& module = soundModule();
  auto& slots = module.soundSlots;
  int32_t last = slot + count - 1;
  if (static_cast<size_t>(last) >= slots.size()) {
    slots.resize(static_cast<size_t>(last) + 1, nullptr);
  }
  emptySlot(slots[static_cast<size_t>(slot)]);
  int32_t result = load(slots[static_cast<size_t>(slot)]);
  // Copies from the highest slot down; the first failure leaves the slots below alone.
  for (int32_t i = last; i > slot && result == 0; --i) {
    SoundBuffer*& entry = slots[static_cast<size_t>(i)];
    emptySlot(entry);
    result = platformSound().duplicateSoundBuffer(module.soundDevice,
                                                  slots[static_cast<size_t>(slot)], &entry);
  }
  return result;
}

// One setting of the buffer in `slot`, read through the sound output's getter: slotEmpty for
// an empty slot. The volume, pan and frequency are all read this way.
template <typename Value>
int32_t readSlotSetting(int32_t slot, int32_t (*get)(SoundBuffer*, Value*)) {
  SoundBuffer* buffer = slotBuffer(slot);
  if (buffer == nullptr) {
    return slotEmpty;
  }
  Value value = 0;
  get(buffer, &value);
  return static_cast<int32_t>(value);
}

// The same for changing one: 0, or slotEmpty for an empty slot.
template <typename Value>
int32_t changeSlotSetting(int32_t slot, Value value, int32_t (*set)(SoundBuffer*, Value)) {
  SoundBuffer* buffer = slotBuffer(slot);
  if (buffer == nullptr) {
    return slotEmpty;
  }
  set(buffer, value);
  return 0;
}

}  // namespace

SoundModule& soundModule() {
  static SoundModule module;
  return module;
}

void createSoundSlots() {
  soundModule().soundSlots.assign(initialSlotCount, nullptr);
}

void setSoundFormat(uint16_t channels, uint32_t samplesPerSec, uint16_t bitsPerSample) {
  SoundModule& module = soundModule();
  WaveFormat& format = module.deviceFormat;
  format.formatTag = waveFormatPcm;
  format.channels = channels;
  format.samplesPerSec = samplesPerSec;
  format.bitsPerSample = bitsPerSample;
  // Rounded to the nearest, halves to even (the default rounding mode); the 16-bit field
  // keeps the low bits of whatever results, as no value is refused here.
  double blockAlign = static_cast<double>(bitsPerSample) / bitsPerByte * channels;
  format.blockAlign = static_cast<uint16_t>(static_cast<uint32_t>(std::nearbyint(blockAlign)));
  format.avgBytesPerSec = uint32_t{format.blockAlign} * samplesPerSec;
  module.deviceFormatSet = true;
}

namespace {

// Said on standard error before the box, which alone does not tell a player what to do.
void sayNoSoundOutput() {
  std::fprintf(stderr,
               "%s: no sound output could be opened; play without sound with --mute, or play "
               "the silent Tablo\n",
               runningProgramName());
}

// Everything of opening after the device itself: the mixing context, the primary buffer
// and the output format.
int32_t openOnDevice(SoundModule& module, void* window) {
  const SoundOutput& output = platformSound();
  if (output.setCooperation(module.soundDevice, window) != soundOk) {
    soundError("bei SetCooperativeLevel");
  }
  BufferDescription primary;
  primary.flags = bufferPrimary;
  if (output.createSoundBuffer(module.soundDevice, primary, &module.primaryBuffer) != soundOk) {
    soundError("bei Create DirectSoundPuffer");
  }
  if (!module.deviceFormatSet) {
    setSoundFormat(defaultChannels, defaultSamplesPerSec, defaultBitsPerSample);
  }
  if (output.setOutputFormat(module.primaryBuffer, module.deviceFormat) == soundOk) {
    return 0;
  }
  emptySlot(module.primaryBuffer);
  soundError("kann Ausgabeformat nicht setzen");
}

}  // namespace

int32_t openSound(void* window) {
  SoundModule& module = soundModule();
  module.soundWindow = window;
  if (platformSound().createSoundDevice(&module.soundDevice) != soundOk) {
    sayNoSoundOutput();
    soundError("bei Create DirectSound-Objekt");
  }
  return openOnDevice(module, window);
}

int32_t openSoundIfPresent(void* window) {
  SoundModule& module = soundModule();
  module.soundWindow = window;
  if (platformSound().createSoundDevice(&module.soundDevice) != soundOk) {
    module.soundDevice = nullptr;
    return soundNoOutput;
  }
  return openOnDevice(module, window);
}

int32_t loadSound(int32_t slot, const char* fileName, int32_t count) {
  return loadIntoSlots(slot, count,
                       [fileName](SoundBuffer*& entry) { return loadWaveFile(entry, fileName); });
}

int32_t loadSoundFrom(int32_t slot, RiffFile* file, const char* fileName, int32_t count) {
  bool taken = false;
  int32_t result = loadIntoSlots(slot, count, [&](SoundBuffer*& entry) {
    taken = true;
    return loadWave(entry, file, fileName);
  });
  if (!taken) {
    closeRiffFile(file);
  }
  return result;
}

int32_t playSound(int32_t slot) {
  SoundBuffer* buffer = slotBuffer(slot);
  if (buffer == nullptr) {
    return slotEmpty;
  }
  return rewindAndPlayOnce(buffer);
}

int32_t playSoundIfIdle(int32_t firstSlot, int32_t count) {
  // One status word for the whole search: a failed query leaves the last slot's status.
  uint32_t status = 0;
  int64_t end = int64_t{firstSlot} + count;
  for (int64_t i = firstSlot; i < end; ++i) {
    SoundBuffer* buffer = slotBuffer(i);
    if (buffer == nullptr) {
      return slotEmpty;
    }
    platformSound().getBufferStatus(buffer, &status);
    if (status == 0) {
      return rewindAndPlayOnce(buffer);
    }
  }
  return slotEmpty;
}

int32_t closeSound() {
  SoundModule& module = soundModule();
  for (SoundBuffer*& entry : module.soundSlots) {
    emptySlot(entry);
  }
  emptySlot(module.primaryBuffer);
  if (module.soundDevice != nullptr) {
    platformSound().releaseSoundDevice(module.soundDevice);
    module.soundDevice = nullptr;
  }
  return 0;
}

void soundError(const std::string& message) {
  std::string text = "Fehler \n\n" + message + ".";
  errorExit.showBox(soundModule().soundWindow, text.c_str(), soundErrorCaption);
  errorExit.endProgram(soundErrorStatus);
  std::abort();  // an end that returned would let a failed start-up go on
}

int32_t loopSound(int32_t slot) {
  SoundBuffer* buffer = slotBuffer(slot);
  return buffer == nullptr ? slotEmpty : platformSound().playBuffer(buffer, playLooping);
}

int32_t stopSound(int32_t slot) {
  SoundBuffer* buffer = slotBuffer(slot);
  return buffer == nullptr ? slotEmpty : platformSound().stopBuffer(buffer);
}

int32_t getSoundPosition(int32_t slot) {
  SoundBuffer* buffer = slotBuffer(slot);
  if (buffer == nullptr) {
    return slotEmpty;
  }
  uint32_t playCursor = 0;
  platformSound().getBufferPosition(buffer, &playCursor, nullptr);
  return static_cast<int32_t>(playCursor);
}

int32_t setSoundPosition(int32_t slot, int32_t byteOffset) {
  return changeSlotSetting(slot, static_cast<uint32_t>(byteOffset),
                           platformSound().setBufferPosition);
}

int32_t getSoundVolume(int32_t slot) {
  return readSlotSetting(slot, platformSound().getBufferVolume);
}

int32_t setSoundVolume(int32_t slot, int32_t volume) {
  return changeSlotSetting(slot, std::clamp(volume, volumeMin, volumeMax),
                           platformSound().setBufferVolume);
}

int32_t getSoundPan(int32_t slot) {
  return readSlotSetting(slot, platformSound().getBufferPan);
}

int32_t setSoundPan(int32_t slot, int32_t pan) {
  return changeSlotSetting(slot, std::clamp(pan, panLeft, panRight), platformSound().setBufferPan);
}

int32_t getSoundFrequency(int32_t slot) {
  return readSlotSetting(slot, platformSound().getBufferFrequency);
}

// A frequency outside what a buffer takes is refused like an empty slot.
int32_t setSoundFrequency(int32_t slot, int32_t frequency) {
  if (frequency < static_cast<int32_t>(frequencyMin) ||
      frequency > static_cast<int32_t>(frequencyMax)) {
    return slotEmpty;
  }
  return changeSlotSetting(slot, static_cast<uint32_t>(frequency),
                           platformSound().setBufferFrequency);
}

void setSoundErrorExit(const SoundErrorExit& exit) {
  errorExit = exit;
}

SoundErrorExit defaultSoundErrorExit() {
  return {showErrorBox, endProgram};
}
