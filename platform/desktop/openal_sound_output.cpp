#include <new>
#include <utility>

#include "platform/desktop/openal_sound.h"

// The sound output over OpenAL: its record and its calls on the device. Buffers are in
// openal_buffers.cpp, the mixer in openal_mixer.cpp.

namespace {

constexpr int32_t defaultMixingRate = 44100;
// The output rates a device is opened at: OpenAL Soft mixes at no lower rate, and no sound
// card plays a higher one.
constexpr uint32_t outputRateMin = 8000;
constexpr uint32_t outputRateMax = 192000;

int32_t createSoundDevice(SoundDevice** device) {
  return adoptDevice(alcOpenDevice(nullptr), {}, device);
}

int32_t setCooperation(SoundDevice* device, void* /*window*/) {
  if (device == nullptr) {
    return soundErrorInvalidParam;
  }
  if (device->context != nullptr) {
    return soundOk;
  }
  return createContext(*device, defaultMixingRate) ? soundOk : soundErrorContext;
}

int32_t createSoundBuffer(SoundDevice* device, const BufferDescription& description,
                          SoundBuffer** buffer) {
  bool primary = (description.flags & bufferPrimary) != 0;
  if (device == nullptr || buffer == nullptr) {
    return soundErrorInvalidParam;
  }
  return primary ? createPrimary(device, buffer) : createStatic(device, description, buffer);
}

int32_t duplicateSoundBuffer(SoundDevice* device, SoundBuffer* source, SoundBuffer** copy) {
  if (device == nullptr || copy == nullptr || !isPlayable(source) || source->device != device) {
    return soundErrorInvalidParam;
  }
  SoundBuffer* created = newBuffer(device);
  if (created == nullptr) {
    return soundErrorOutOfMemory;
  }
  created->settings.flags = source->settings.flags;
  created->data = source->data;
  ++created->data->users;
  created->settings.frequency = created->data->format.samplesPerSec;
  if (int32_t result = attachSource(*created); result != soundOk) {
    discardBuffer(created);
    return result;
  }
  *copy = created;
  return soundOk;
}

void releaseSoundDevice(SoundDevice* device) {
  if (device == nullptr) {
    return;
  }
  // Buffers outliving their device keep their handles; OpenAL frees their objects here.
  for (SoundBuffer* buffer : device->buffers) {
    dropSource(*buffer);
    if (buffer->data != nullptr && buffer->data->alBuffer != 0) {
      alDeleteBuffers(1, &buffer->data->alBuffer);
      buffer->data->alBuffer = 0;
    }
    buffer->device = nullptr;
  }
  destroyContext(*device);
  alcCloseDevice(device->alDevice);
  delete device;
}

int32_t setOutputFormat(SoundBuffer* primary, const WaveFormat& format) {
  if (!deviceAlive(primary) || !primary->primary) {
    return soundErrorInvalidParam;
  }
  if (!isUsablePcm(format) || format.samplesPerSec < outputRateMin ||
      format.samplesPerSec > outputRateMax) {
    return soundErrorBadFormat;
  }
  SoundDevice& device = *primary->device;
  auto rate = static_cast<ALCint>(format.samplesPerSec);
  // Before any sound exists the context is made anew at the rate: OpenAL's reset takes its
  // locks in the opposite order to the pause after a sound's end.
  if (device.sources.empty()) {
    destroyContext(device);
    return createContext(device, rate) ? soundOk : soundErrorBadFormat;
  }
  std::vector<ALCint> attributes = contextAttributes(device, rate);
  if (alcResetDeviceSOFT(device.alDevice, attributes.data()) == ALC_FALSE) {
    return soundErrorBadFormat;
  }
  return soundOk;
}

}  // namespace

constinit const SoundOutput openalSoundOutput = {
    .createSoundDevice = createSoundDevice,
    .setCooperation = setCooperation,
    .createSoundBuffer = createSoundBuffer,
    .duplicateSoundBuffer = duplicateSoundBuffer,
    .releaseSoundDevice = releaseSoundDevice,
    .setOutputFormat = setOutputFormat,
    .lockBuffer = lockBuffer,
    .unlockBuffer = unlockBuffer,
    .playBuffer = playBuffer,
    .stopBuffer = stopBuffer,
    .getBufferStatus = getBufferStatus,
    .getBufferPosition = getBufferPosition,
    .setBufferPosition = setBufferPosition,
    .getBufferVolume = getBufferVolume,
    .setBufferVolume = setBufferVolume,
    .getBufferPan = getBufferPan,
    .setBufferPan = setBufferPan,
    .getBufferFrequency = getBufferFrequency,
    .setBufferFrequency = setBufferFrequency,
    .releaseSoundBuffer = releaseSoundBuffer,
};

int32_t adoptDevice(ALCdevice* alDevice, std::vector<ALCint> renderFormat, SoundDevice** device) {
  if (alDevice == nullptr) {
    return soundErrorNoDevice;
  }
  auto* created = new (std::nothrow) SoundDevice;
  if (created == nullptr) {
    alcCloseDevice(alDevice);
    return soundErrorOutOfMemory;
  }
  created->alDevice = alDevice;
  created->renderFormat = std::move(renderFormat);
  *device = created;
  return soundOk;
}

#if defined(__SANITIZE_THREAD__)
// OpenAL is not built for ThreadSanitizer, so it cannot see how OpenAL hands the reports of
// state changes to its event thread (a lock-free queue): the bytes that cross it would be
// taken for a race. Accesses in calls made from OpenAL are left out; the service's own data
// stays checked, and is shared with that thread only under mixerLock.
extern "C" const char* __tsan_default_suppressions() {
  return "called_from_lib:libopenal.so.1\n";
}
#endif
