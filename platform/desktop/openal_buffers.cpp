#include <algorithm>
#include <array>
#include <cmath>
#include <new>
#include <numbers>

#include "platform/desktop/openal_sound.h"

// Static buffers over OpenAL: the shared samples, a source for each buffer, and the sound
// output's calls on a buffer.

namespace {

constexpr uint8_t silence8Bit = 0x80;
constexpr uint8_t silence16Bit = 0;
constexpr double centibelsPerGainDecade = 2000.0;
constexpr float defaultStereoAngle = std::numbers::pi_v<float> / 6;
constexpr float hardSideAngle = std::numbers::pi_v<float> / 2;

ALenum alFormatOf(const WaveFormat& format) {
  if (format.channels == 1) {
    return format.bitsPerSample == 8 ? AL_FORMAT_MONO8 : AL_FORMAT_MONO16;
  }
  return format.bitsPerSample == 8 ? AL_FORMAT_STEREO8 : AL_FORMAT_STEREO16;
}

// The settings of a buffer that can play; nullptr for one that cannot.
BufferSettings* playableSettings(SoundBuffer* buffer) {
  return isPlayable(buffer) ? &buffer->settings : nullptr;
}

ALint sourceState(const SoundBuffer& buffer) {
  ALint state = AL_INITIAL;
  alGetSourcei(buffer.source, AL_SOURCE_STATE, &state);
  return state;
}

bool isPlayingOrPaused(ALint state) {
  return state == AL_PLAYING || state == AL_PAUSED;
}

// Copies the written samples into the OpenAL buffer, whole frames only. The source must let
// go of the buffer while it is refilled.
int32_t uploadSamples(SoundBuffer& buffer) {
  SampleData& data = *buffer.data;
  alSourceStop(buffer.source);
  alSourcei(buffer.source, AL_BUFFER, 0);
  uint32_t frame = frameBytes(data.format);
  auto usable = static_cast<ALsizei>(data.bytes.size() / frame * frame);
  alGetError();
  alBufferData(data.alBuffer, alFormatOf(data.format), data.bytes.data(), usable,
               static_cast<ALsizei>(data.format.samplesPerSec));
  alSourcei(buffer.source, AL_BUFFER, static_cast<ALint>(data.alBuffer));
  buffer.restOffset = 0;
  return alGetError() == AL_NO_ERROR ? soundOk : soundErrorOutOfMemory;
}

// Pan as near as OpenAL gets: the far side's attenuation moves the sound's image toward the
// near side. At the centre the channels go straight to the speakers.
void applyPan(SoundBuffer& buffer) {
  if (buffer.settings.pan == 0) {
    alSourcei(buffer.source, AL_DIRECT_CHANNELS_SOFT, AL_TRUE);
    alSource3f(buffer.source, AL_POSITION, 0, 0, 0);
    return;
  }
  double farGain = std::pow(10.0, -std::abs(buffer.settings.pan) / centibelsPerGainDecade);
  auto shift = static_cast<float>(1.0 - farGain);
  float side = buffer.settings.pan > 0 ? -hardSideAngle : hardSideAngle;  // positive angles: left
  alSourcei(buffer.source, AL_DIRECT_CHANNELS_SOFT, AL_FALSE);
  if (buffer.data->format.channels == 2) {
    std::array<float, 2> angles{defaultStereoAngle + (side - defaultStereoAngle) * shift,
                                -defaultStereoAngle + (side + defaultStereoAngle) * shift};
    alSourcefv(buffer.source, AL_STEREO_ANGLES, angles.data());
  } else {
    float angle = side * shift;
    alSource3f(buffer.source, AL_POSITION, -std::sin(angle), 0, -std::cos(angle));
  }
}

void applyVolume(SoundBuffer& buffer) {
  auto gain = static_cast<float>(std::pow(10.0, buffer.settings.volume / centibelsPerGainDecade));
  alSourcef(buffer.source, AL_GAIN, gain);
}

void applyFrequency(SoundBuffer& buffer) {
  auto pitch = static_cast<float>(static_cast<double>(buffer.settings.frequency) /
                                  buffer.data->format.samplesPerSec);
  alSourcef(buffer.source, AL_PITCH, pitch);
}

void forgetBuffer(SoundBuffer* buffer) {
  if (buffer->device != nullptr) {
    auto& buffers = buffer->device->buffers;
    buffers.erase(std::remove(buffers.begin(), buffers.end(), buffer), buffers.end());
  }
  delete buffer;
}

void deleteSampleData(SampleData* data) {
  if (data->alBuffer != 0) {
    alDeleteBuffers(1, &data->alBuffer);
  }
  delete data;
}

void dropSampleUser(SoundBuffer& buffer) {
  SampleData* data = buffer.data;
  buffer.data = nullptr;
  if (data != nullptr && --data->users == 0) {
    deleteSampleData(data);
  }
}

SampleData* newSampleData(const BufferDescription& description) {
  auto* data = new (std::nothrow) SampleData;
  if (data == nullptr) {
    return nullptr;
  }
  data->format = *description.format;
  uint8_t silent = data->format.bitsPerSample == 8 ? silence8Bit : silence16Bit;
  try {
    data->bytes.assign(description.bytes, silent);
  } catch (const std::bad_alloc&) {
    delete data;
    return nullptr;
  }
  alGetError();
  alGenBuffers(1, &data->alBuffer);
  if (alGetError() != AL_NO_ERROR) {
    delete data;
    return nullptr;
  }
  data->users = 1;
  return data;
}

}  // namespace

bool deviceAlive(const SoundBuffer* buffer) {
  return buffer != nullptr && buffer->device != nullptr;
}

bool isPlayable(const SoundBuffer* buffer) {
  return deviceAlive(buffer) && !buffer->primary && buffer->source != 0;
}

// A source that plays the shared samples at the listener, unaffected by distance.
int32_t attachSource(SoundBuffer& buffer) {
  alGetError();
  alGenSources(1, &buffer.source);
  if (alGetError() != AL_NO_ERROR) {
    buffer.source = 0;
    return soundErrorOutOfMemory;
  }
  alSourcei(buffer.source, AL_SOURCE_RELATIVE, AL_TRUE);
  alSourcef(buffer.source, AL_ROLLOFF_FACTOR, 0);
  alSourcei(buffer.source, AL_BUFFER, static_cast<ALint>(buffer.data->alBuffer));
  applyVolume(buffer);
  applyPan(buffer);
  applyFrequency(buffer);
  listSource(*buffer.device, buffer.source);
  return soundOk;
}

SoundBuffer* newBuffer(SoundDevice* device) {
  auto* buffer = new (std::nothrow) SoundBuffer;
  if (buffer != nullptr) {
    buffer->device = device;
    device->buffers.push_back(buffer);
  }
  return buffer;
}

void dropSource(SoundBuffer& buffer) {
  if (buffer.source != 0) {
    if (buffer.device != nullptr) {
      unlistSource(*buffer.device, buffer.source);
    }
    alDeleteSources(1, &buffer.source);
    buffer.source = 0;
  }
}

void discardBuffer(SoundBuffer* buffer) {
  dropSource(*buffer);
  dropSampleUser(*buffer);
  forgetBuffer(buffer);
}

int32_t createPrimary(SoundDevice* device, SoundBuffer** buffer) {
  if (device->context == nullptr) {
    return soundErrorNotReady;
  }
  SoundBuffer* primary = newBuffer(device);
  if (primary == nullptr) {
    return soundErrorOutOfMemory;
  }
  primary->primary = true;
  primary->settings.flags = bufferPrimary;
  *buffer = primary;
  return soundOk;
}

int32_t createStatic(SoundDevice* device, const BufferDescription& description,
                     SoundBuffer** buffer) {
  if (int32_t refused = checkStaticBuffer(description); refused != soundOk) {
    return refused;
  }
  if (device->context == nullptr) {
    return soundErrorNotReady;
  }
  SampleData* data = newSampleData(description);
  if (data == nullptr) {
    return soundErrorOutOfMemory;
  }
  SoundBuffer* created = newBuffer(device);
  if (created == nullptr) {
    deleteSampleData(data);
    return soundErrorOutOfMemory;
  }
  created->settings.flags = description.flags;
  created->data = data;
  created->settings.frequency = data->format.samplesPerSec;
  int32_t result = attachSource(*created);
  if (result == soundOk) {
    result = uploadSamples(*created);  // OpenAL starts with the silent samples
  }
  if (result != soundOk) {
    discardBuffer(created);
    return result;
  }
  *buffer = created;
  return soundOk;
}

int32_t lockBuffer(SoundBuffer* buffer, uint32_t offset, uint32_t bytes, void** first,
                   uint32_t* firstBytes, void** second, uint32_t* secondBytes) {
  if (!isPlayable(buffer)) {
    return soundErrorInvalidParam;
  }
  SampleData& data = *buffer->data;
  int32_t result = lockSamples(data.bytes.data(), static_cast<uint32_t>(data.bytes.size()),
                               data.locked || data.users > 1, offset, bytes, first, firstBytes,
                               second, secondBytes);
  if (result != soundOk) {
    return result;
  }
  data.locked = true;
  return soundOk;
}

int32_t unlockBuffer(SoundBuffer* buffer, void* /*first*/, uint32_t /*firstBytes*/,
                     void* /*second*/, uint32_t /*secondBytes*/) {
  if (!isPlayable(buffer) || !buffer->data->locked) {
    return soundErrorInvalidParam;
  }
  buffer->data->locked = false;
  int32_t result = uploadSamples(*buffer);
  pauseMixerIfSilent(*buffer->device);  // the refill stopped the source
  return result;
}

int32_t playBuffer(SoundBuffer* buffer, uint32_t flags) {
  if (!isPlayable(buffer)) {
    return soundErrorInvalidParam;
  }
  alSourcei(buffer->source, AL_LOOPING, (flags & playLooping) != 0 ? AL_TRUE : AL_FALSE);
  // OpenAL would restart a playing source; a playing buffer goes on where it is instead.
  if (sourceState(*buffer) != AL_PLAYING) {
    playSource(*buffer->device, buffer->source);
    buffer->restOffset = 0;
  }
  return soundOk;
}

int32_t stopBuffer(SoundBuffer* buffer) {
  if (!isPlayable(buffer)) {
    return soundErrorInvalidParam;
  }
  if (sourceState(*buffer) == AL_PLAYING) {
    alSourcePause(buffer->source);
    pauseMixerIfSilent(*buffer->device);
  }
  return soundOk;
}

int32_t getBufferStatus(SoundBuffer* buffer, uint32_t* status) {
  if (!isPlayable(buffer) || status == nullptr) {
    return soundErrorInvalidParam;
  }
  *status = 0;
  if (sourceState(*buffer) == AL_PLAYING) {
    ALint looping = AL_FALSE;
    alGetSourcei(buffer->source, AL_LOOPING, &looping);
    *status = statusPlaying | (looping == AL_TRUE ? statusLooping : 0);
  }
  return soundOk;
}

int32_t getBufferPosition(SoundBuffer* buffer, uint32_t* playCursor, uint32_t* writeCursor) {
  if (!isPlayable(buffer)) {
    return soundErrorInvalidParam;
  }
  uint32_t position = buffer->restOffset;
  if (isPlayingOrPaused(sourceState(*buffer))) {
    ALint offset = 0;
    alGetSourcei(buffer->source, AL_BYTE_OFFSET, &offset);
    position = static_cast<uint32_t>(std::max(offset, 0));
  }
  reportCursors(position, playCursor, writeCursor);
  return soundOk;
}

int32_t setBufferPosition(SoundBuffer* buffer, uint32_t offset) {
  if (!isPlayable(buffer) ||
      !isPositionInside(offset, static_cast<uint32_t>(buffer->data->bytes.size()))) {
    return soundErrorInvalidParam;
  }
  // A stopped source keeps the offset for its next play.
  alSourcei(buffer->source, AL_BYTE_OFFSET, static_cast<ALint>(offset));
  if (!isPlayingOrPaused(sourceState(*buffer))) {
    buffer->restOffset = offset;
  }
  return soundOk;
}

int32_t getBufferVolume(SoundBuffer* buffer, int32_t* volume) {
  return readVolume(playableSettings(buffer), volume);
}

int32_t setBufferVolume(SoundBuffer* buffer, int32_t volume) {
  int32_t result = changeVolume(playableSettings(buffer), volume);
  if (result == soundOk) {
    applyVolume(*buffer);
  }
  return result;
}

int32_t getBufferPan(SoundBuffer* buffer, int32_t* pan) {
  return readPan(playableSettings(buffer), pan);
}

int32_t setBufferPan(SoundBuffer* buffer, int32_t pan) {
  int32_t result = changePan(playableSettings(buffer), pan);
  if (result == soundOk) {
    applyPan(*buffer);
  }
  return result;
}

int32_t getBufferFrequency(SoundBuffer* buffer, uint32_t* frequency) {
  return readFrequency(playableSettings(buffer), frequency);
}

int32_t setBufferFrequency(SoundBuffer* buffer, uint32_t frequency) {
  int32_t result = changeFrequency(playableSettings(buffer), frequency);
  if (result == soundOk) {
    applyFrequency(*buffer);
  }
  return result;
}

void releaseSoundBuffer(SoundBuffer* buffer) {
  if (buffer == nullptr) {
    return;
  }
  SoundDevice* device = buffer->device;
  discardBuffer(buffer);
  if (device != nullptr) {
    pauseMixerIfSilent(*device);  // it may have been the last one sounding
  }
}
