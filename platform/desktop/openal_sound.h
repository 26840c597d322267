#pragma once

// The OpenAL sound output's own records and the helpers its files share: the device and its
// mixer (openal_mixer.cpp), the buffers and their sources (openal_buffers.cpp) and the calls
// on the device with the output's record (openal_sound_output.cpp).

#include "platform/desktop/openal_sound_output.h"
#include "platform/sound_buffer_rules.h"
#include "platform/sound_output.h"

#define AL_ALEXT_PROTOTYPES
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <cstdint>
#include <mutex>
#include <vector>

// The samples of one sound, shared by a buffer and its duplicates. The bytes stay here as
// written, so that a lock hands out the same memory again; OpenAL gets a copy at unlock.
struct SampleData {
  ALuint alBuffer = 0;
  std::vector<uint8_t> bytes;
  WaveFormat format;
  int32_t users = 0;
  bool locked = false;
};

struct SoundBuffer {
  SoundDevice* device = nullptr;  // nullptr once the device is gone
  bool primary = false;
  BufferSettings settings;
  SampleData* data = nullptr;  // nullptr for the primary buffer
  ALuint source = 0;
  // Where a buffer that is not playing starts next; OpenAL reports no position for it.
  uint32_t restOffset = 0;
};

struct SoundDevice {
  ALCdevice* alDevice = nullptr;
  ALCcontext* context = nullptr;
  // Context attributes the device needs besides its rate: none for a playback device; a
  // device that mixes only when asked must be told its whole render format.
  std::vector<ALCint> renderFormat;
  std::vector<SoundBuffer*> buffers;
  // The mixer is paused while no source plays, so that a silent game costs no mixing. OpenAL
  // reports the end of a sound on its event thread, which then pauses it: the list of sources
  // and the pause state are shared with that thread under mixerLock. Held, it allows only
  // OpenAL's queries, plays, the pause and a mix asked for, never a change of a source's
  // settings, as OpenAL takes its own locks for those in the other order.
  std::mutex mixerLock;
  std::vector<ALuint> sources;
  bool mixerPaused = false;
  bool watchingSources = false;  // reports are acted on
  ALenum sourceStateEvent = 0;   // 0: OpenAL reports no ends, and the mixer always runs
};

// Makes `alDevice`, opened by the caller, the output's device (and closes it on failure).
int32_t adoptDevice(ALCdevice* alDevice, std::vector<ALCint> renderFormat, SoundDevice** device);

// --- The device's mixer (openal_mixer.cpp).
// Context attributes of `device` at the mixing `rate`, 0-terminated.
std::vector<ALCint> contextAttributes(const SoundDevice& device, int32_t rate);
void pauseMixerIfSilent(SoundDevice& device);
// The mixer runs again before the source starts, so that the play is in its next mix.
void playSource(SoundDevice& device, ALuint source);
void listSource(SoundDevice& device, ALuint source);
void unlistSource(SoundDevice& device, ALuint source);
// Makes the mixing context at `rate` current, with the mixer's pause watching the sources.
bool createContext(SoundDevice& device, ALCint rate);
void destroyContext(SoundDevice& device);

// --- Buffers (openal_buffers.cpp).
bool deviceAlive(const SoundBuffer* buffer);
bool isPlayable(const SoundBuffer* buffer);
SoundBuffer* newBuffer(SoundDevice* device);
// Gives the buffer a source of its own for the shared samples.
int32_t attachSource(SoundBuffer& buffer);
void dropSource(SoundBuffer& buffer);
// Drops the buffer's source and its share of the samples, and the buffer itself.
void discardBuffer(SoundBuffer* buffer);
int32_t createPrimary(SoundDevice* device, SoundBuffer** buffer);
int32_t createStatic(SoundDevice* device, const BufferDescription& description,
                     SoundBuffer** buffer);

// The record's calls on a buffer.
int32_t lockBuffer(SoundBuffer* buffer, uint32_t offset, uint32_t bytes, void** first,
                   uint32_t* firstBytes, void** second, uint32_t* secondBytes);
int32_t unlockBuffer(SoundBuffer* buffer, void* first, uint32_t firstBytes, void* second,
                     uint32_t secondBytes);
int32_t playBuffer(SoundBuffer* buffer, uint32_t flags);
int32_t stopBuffer(SoundBuffer* buffer);
int32_t getBufferStatus(SoundBuffer* buffer, uint32_t* status);
int32_t getBufferPosition(SoundBuffer* buffer, uint32_t* playCursor, uint32_t* writeCursor);
int32_t setBufferPosition(SoundBuffer* buffer, uint32_t offset);
int32_t getBufferVolume(SoundBuffer* buffer, int32_t* volume);
int32_t setBufferVolume(SoundBuffer* buffer, int32_t volume);
int32_t getBufferPan(SoundBuffer* buffer, int32_t* pan);
int32_t setBufferPan(SoundBuffer* buffer, int32_t pan);
int32_t getBufferFrequency(SoundBuffer* buffer, uint32_t* frequency);
int32_t setBufferFrequency(SoundBuffer* buffer, uint32_t frequency);
void releaseSoundBuffer(SoundBuffer* buffer);
