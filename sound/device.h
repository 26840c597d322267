#pragma once

// The sound device and its numbered sound slots (Tablo2 only), on the sound output of the
// platform in force (platformSound()). Every operation runs on the game's thread. Results: 0
// for success, -1 for an empty slot or when nothing could be played, otherwise the sound
// output's result code unchanged.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/sound_output.h"
#include "platform/wave_format.h"

// The subsystem's state, one per program.
struct SoundModule {
  SoundDevice* soundDevice = nullptr;
  SoundBuffer* primaryBuffer = nullptr;  // never played; it fixes the output format
  void* soundWindow = nullptr;           // owner of the error box
  WaveFormat deviceFormat{};             // the output format every WAV file must have
  bool deviceFormatSet = false;
  std::vector<SoundBuffer*> soundSlots;  // nullptr: an empty slot
};
SoundModule& soundModule();

constexpr int32_t slotEmpty = -1;
constexpr int32_t soundNoOutput = 1;  // openSoundIfPresent: no output device
constexpr int32_t initialSlotCount = 2;
// No load makes the table larger than this; a load past it returns slotEmpty.
constexpr int32_t slotTableLimit = 1024;

constexpr const char* soundErrorCaption = "K_DSound";
constexpr int32_t soundErrorStatus = 1;

// The device format used when none was set.
constexpr uint16_t defaultChannels = 2;
constexpr uint32_t defaultSamplesPerSec = 22050;
constexpr uint16_t defaultBitsPerSample = 16;

void createSoundSlots();
void setSoundFormat(uint16_t channels, uint32_t samplesPerSec, uint16_t bitsPerSample);
// Opens the device for `window` and returns 0; every failure ends the program. A device
// that does not open is also said in one line on standard error, with the ways to play
// without sound.
int32_t openSound(void* window);
// The same, except that a device that does not open is no error: the result is then
// soundNoOutput, nothing is open and nothing is said.
int32_t openSoundIfPresent(void* window);
// Loads the file into `slot` and copies of it into the next count - 1 slots, highest first.
int32_t loadSound(int32_t slot, const char* fileName, int32_t count);
struct RiffFile;
// The same with the WAV read from a RIFF file already open (bytes in memory, for one),
// which it closes; `fileName` names it in the messages.
int32_t loadSoundFrom(int32_t slot, RiffFile* file, const char* fileName, int32_t count);
// Plays once from the start, restarting a sound that still plays.
int32_t playSound(int32_t slot);
// Plays the first of `count` slots from `firstSlot` that is not sounding; interrupts none.
int32_t playSoundIfIdle(int32_t firstSlot, int32_t count);
// Releases every slot buffer, the primary buffer and the device.
int32_t closeSound();
// Shows "Fehler ", two line feeds, the message and "." in the error box, then ends the
// program with status 1.
[[noreturn]] void soundError(const std::string& message);

// Slot operations the game does not use: they complete the slot interface, kept for
// completeness only. Each returns -1 for an empty slot.
int32_t loopSound(int32_t slot);
int32_t stopSound(int32_t slot);
int32_t getSoundPosition(int32_t slot);
int32_t setSoundPosition(int32_t slot, int32_t byteOffset);
int32_t getSoundVolume(int32_t slot);
int32_t setSoundVolume(int32_t slot, int32_t volume);
int32_t getSoundPan(int32_t slot);
int32_t setSoundPan(int32_t slot, int32_t pan);
int32_t getSoundFrequency(int32_t slot);
int32_t setSoundFrequency(int32_t slot, int32_t frequency);

// How soundError shows its box and ends the program. Tests replace both; `endProgram` must
// not return.
struct SoundErrorExit {
  void (*showBox)(void* owner, const char* text, const char* caption);
  void (*endProgram)(int32_t status);
};
void setSoundErrorExit(const SoundErrorExit& exit);
// The box and exit of the real program.
SoundErrorExit defaultSoundErrorExit();
