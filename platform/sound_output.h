#pragma once

// The sound output a platform fills in: one output device and static sound buffers played on
// it. A buffer is created at a fixed size and format, filled once through lockBuffer/unlockBuffer
// and then played once or looped. A duplicate shares the first buffer's samples and plays on
// its own. The primary buffer is never played; it holds the output format.
//
// Every call returns 0 on success or one of the codes below. None of them is -1, which the
// sound slots keep for "empty slot".

#include <cstdint>

#include "platform/wave_format.h"

// Handles of an output's device and buffers; what they point to is the output's own.
struct SoundDevice;
struct SoundBuffer;

constexpr int32_t soundOk = 0;
constexpr int32_t soundErrorNoDevice = -2001;      // the output device does not open
constexpr int32_t soundErrorContext = -2002;       // the device refused a mixing context
constexpr int32_t soundErrorInvalidParam = -2003;  // a value outside what the call takes
constexpr int32_t soundErrorBadFormat = -2004;     // a format the device or buffer cannot use
constexpr int32_t soundErrorOutOfMemory = -2005;   // the output could not make the object
constexpr int32_t soundErrorBusy = -2006;          // the buffer's samples are shared or locked
constexpr int32_t soundErrorNotReady = -2007;      // the call needs an earlier step first

// Buffer capabilities, as asked for at creation.
constexpr uint32_t bufferPrimary = 0x1;
constexpr uint32_t bufferStatic = 0x2;
constexpr uint32_t bufferControlFrequency = 0x20;
constexpr uint32_t bufferControlPan = 0x40;
constexpr uint32_t bufferControlVolume = 0x80;
constexpr uint32_t bufferGlobalFocus = 0x8000;

// Bounds of a static buffer. Larger requests are refused rather than allocated.
constexpr uint32_t minBufferBytes = 4;
constexpr uint32_t maxBufferBytes = 16u << 20;

// Play flags and status bits.
constexpr uint32_t playLooping = 0x1;
constexpr uint32_t statusPlaying = 0x1;
constexpr uint32_t statusLooping = 0x4;

// Volume in hundredths of a decibel, pan in hundredths of a decibel of attenuation of the
// far side (negative: right side quieter), frequency in samples per second.
constexpr int32_t volumeMin = -10000;
constexpr int32_t volumeMax = 0;
constexpr int32_t panLeft = -10000;
constexpr int32_t panRight = 10000;
constexpr uint32_t frequencyMin = 100;
constexpr uint32_t frequencyMax = 100000;

struct BufferDescription {
  uint32_t flags = 0;
  uint32_t bytes = 0;                  // 0 for the primary buffer
  const WaveFormat* format = nullptr;  // nullptr for the primary buffer
};

// The calls of one sound output, as a record of hooks (platform/platform.h, Platform::sound).
struct SoundOutput {
  // --- The device.
  // Opens the output device.
  int32_t (*createSoundDevice)(SoundDevice** device);
  // Creates the mixing context; `window` is the owner the sounds belong to and is not examined.
  int32_t (*setCooperation)(SoundDevice* device, void* window);
  int32_t (*createSoundBuffer)(SoundDevice* device, const BufferDescription& description,
                               SoundBuffer** buffer);
  int32_t (*duplicateSoundBuffer)(SoundDevice* device, SoundBuffer* source, SoundBuffer** copy);
  // Closes the context and the device. Buffers still alive keep their handles but go silent.
  void (*releaseSoundDevice)(SoundDevice* device);

  // --- Buffers.
  // Primary buffer only: sets the device's output format (its rate becomes the mixing rate).
  int32_t (*setOutputFormat)(SoundBuffer* primary, const WaveFormat& format);
  // Hands out the writable memory of `bytes` bytes from `offset` as up to two regions (a
  // static buffer always gives one). unlockBuffer hands the samples to the device.
  int32_t (*lockBuffer)(SoundBuffer* buffer, uint32_t offset, uint32_t bytes, void** first,
                        uint32_t* firstBytes, void** second, uint32_t* secondBytes);
  int32_t (*unlockBuffer)(SoundBuffer* buffer, void* first, uint32_t firstBytes, void* second,
                          uint32_t secondBytes);
  // Starts from the current position; a buffer that already plays goes on where it is.
  int32_t (*playBuffer)(SoundBuffer* buffer, uint32_t flags);
  // Stops and keeps the position, so that a later play goes on from there.
  int32_t (*stopBuffer)(SoundBuffer* buffer);
  int32_t (*getBufferStatus)(SoundBuffer* buffer, uint32_t* status);
  // Position, volume, pan and frequency exist for the slot operations kept for completeness;
  // the game itself uses none of them.
  int32_t (*getBufferPosition)(SoundBuffer* buffer, uint32_t* playCursor, uint32_t* writeCursor);
  int32_t (*setBufferPosition)(SoundBuffer* buffer, uint32_t offset);
  int32_t (*getBufferVolume)(SoundBuffer* buffer, int32_t* volume);
  int32_t (*setBufferVolume)(SoundBuffer* buffer, int32_t volume);
  int32_t (*getBufferPan)(SoundBuffer* buffer, int32_t* pan);
  int32_t (*setBufferPan)(SoundBuffer* buffer, int32_t pan);
  int32_t (*getBufferFrequency)(SoundBuffer* buffer, uint32_t* frequency);
  int32_t (*setBufferFrequency)(SoundBuffer* buffer, uint32_t frequency);
  void (*releaseSoundBuffer)(SoundBuffer* buffer);
};

// The output of a platform without one: its device never opens (soundErrorNoDevice), and
// every other call finds nothing to work on.
extern const SoundOutput outputWithoutDevice;

// The sound output of the platform in force, or outputWithoutDevice where it has none.
const SoundOutput& platformSound();
