#pragma once

// What a sound output takes as a static buffer's format and size, and as changes of its
// volume, pan, frequency and position. The OpenAL output and the stand-ins of it that tests
// use apply the same rules.

#include <cstdint>

#include "platform/sound_output.h"
#include "platform/wave_format.h"

// 8- or 16-bit PCM, mono or stereo.
bool isUsablePcm(const WaveFormat& format);
uint32_t frameBytes(const WaveFormat& format);

// soundOk, or the code createSoundBuffer returns for the description of a static buffer:
// soundErrorBadFormat for a format it cannot hold (its block align too must be one frame,
// its rate within the frequency range), soundErrorInvalidParam for a size outside
// minBufferBytes..maxBufferBytes.
int32_t checkStaticBuffer(const BufferDescription& description);

// What a buffer was made able to change (its creation flags), and its volume, pan and
// frequency as last set.
struct BufferSettings {
  uint32_t flags = 0;
  int32_t volume = volumeMax;
  int32_t pan = 0;
  uint32_t frequency = 0;
};

// The get and set calls of volume, pan and frequency, on the settings of a buffer that can
// play, or nullptr for one that cannot. All return soundErrorInvalidParam for nullptr settings
// or a nullptr result; a change also for a buffer made without the value's control flag, or a
// value outside its range. A change that returns soundOk is in the settings; the service then
// carries it out on its device.
int32_t readVolume(const BufferSettings* settings, int32_t* volume);
int32_t changeVolume(BufferSettings* settings, int32_t volume);
int32_t readPan(const BufferSettings* settings, int32_t* pan);
int32_t changePan(BufferSettings* settings, int32_t pan);
int32_t readFrequency(const BufferSettings* settings, uint32_t* frequency);
int32_t changeFrequency(BufferSettings* settings, uint32_t frequency);

// Whether a buffer of `bufferBytes` bytes can be set to play on from `offset`.
bool isPositionInside(uint32_t offset, uint32_t bufferBytes);

// Hands out a static buffer's play position as each cursor asked for (either may be nullptr);
// the write cursor is the play cursor, as a static buffer is never written while it plays.
void reportCursors(uint32_t position, uint32_t* playCursor, uint32_t* writeCursor);

// The lock of `bytes` bytes from `offset` of the `size` samples at `samples`; a lock that runs
// past the end goes on at the start, as in a ring. soundErrorInvalidParam for a nullptr first
// part, an offset outside the samples, more bytes than they hold, or a lock that runs on with
// no place for its second part; soundErrorBusy for samples that are `busy` (locked already, or
// shared). On soundOk the parts are handed out, the second as nullptr and 0 bytes if there is
// none; the service then holds the samples locked.
int32_t lockSamples(uint8_t* samples, uint32_t size, bool busy, uint32_t offset, uint32_t bytes,
                    void** first, uint32_t* firstBytes, void** second, uint32_t* secondBytes);
