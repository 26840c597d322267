#include "tests/sound/openal_probe.h"

#include <algorithm>
#include <set>

#include "platform/desktop/openal_sound.h"
#include "tests/sound/watched_sound_output.h"

namespace {

constexpr size_t loopbackChannels = 2;

ALCint loopbackRenderType = ALC_FLOAT_SOFT;
int32_t leftBehind = 0;

// Stereo at the type asked for, without limiter and HRTF, so that what the device renders is
// the buffers' samples.
std::vector<ALCint> loopbackFormat(ALCint renderType) {
  return {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, renderType,
          ALC_OUTPUT_LIMITER_SOFT,  ALC_FALSE,       ALC_HRTF_SOFT,        ALC_FALSE};
}

int32_t createLoopbackDevice(SoundDevice** device) {
  return adoptDevice(alcLoopbackOpenDeviceSOFT(nullptr), loopbackFormat(loopbackRenderType),
                     device);
}

// While the buffer's context lives, OpenAL can say whether its source and its samples (when it
// was their last user) are gone with it.
void releaseAndCheck(SoundBuffer* buffer) {
  if (buffer == nullptr || buffer->device == nullptr || buffer->device->context == nullptr) {
    openalSoundOutput.releaseSoundBuffer(buffer);
    return;
  }
  ALuint source = buffer->source;
  ALuint samples = 0;
  if (buffer->data != nullptr && buffer->data->users == 1) {
    samples = buffer->data->alBuffer;
  }
  openalSoundOutput.releaseSoundBuffer(buffer);
  leftBehind += (source != 0 && alIsSource(source) == AL_TRUE) ? 1 : 0;
  leftBehind += (samples != 0 && alIsBuffer(samples) == AL_TRUE) ? 1 : 0;
}

}  // namespace

const SoundOutput openalLoopbackOutput = [] {
  SoundOutput output = openalSoundOutput;
  output.createSoundDevice = createLoopbackDevice;
  output.releaseSoundBuffer = releaseAndCheck;
  return output;
}();

void setLoopbackRenderType(int32_t renderType) {
  loopbackRenderType = renderType == 0 ? ALC_FLOAT_SOFT : renderType;
}

int32_t renderLoopback(SoundDevice* device, float* samples, int32_t frames) {
  if (device == nullptr || device->context == nullptr ||
      device->renderFormat != loopbackFormat(ALC_FLOAT_SOFT) || samples == nullptr || frames < 0) {
    return soundErrorNotReady;
  }
  std::lock_guard lock(device->mixerLock);
  if (device->mixerPaused) {
    std::fill_n(samples, static_cast<size_t>(frames) * loopbackChannels, 0.0f);
  } else {
    alcRenderSamplesSOFT(device->alDevice, samples, frames);
  }
  return soundOk;
}

bool isMixerPaused(SoundDevice* device) {
  if (device == nullptr) {
    return false;
  }
  std::lock_guard lock(device->mixerLock);
  return device->mixerPaused;
}

SoundObjectCounts soundObjectCounts() {
  WatchedCounts watched = watchedCounts();
  SoundObjectCounts counts{.devices = watched.devices, .buffers = watched.buffers};
  std::set<const SampleData*> samples;
  for (SoundBuffer* buffer : watchedBufferHandles()) {
    if (buffer->data != nullptr) {
      samples.insert(buffer->data);
    }
    counts.alSources += buffer->source != 0 ? 1 : 0;
  }
  counts.sampleData = static_cast<int32_t>(samples.size());
  counts.leftBehind = leftBehind;
  return counts;
}

SoundDeviceTiming soundDeviceTiming(SoundDevice* device) {
  SoundDeviceTiming timing;
  if (device == nullptr) {
    return timing;
  }
  alcGetIntegerv(device->alDevice, ALC_FREQUENCY, 1, &timing.mixingRate);
  alcGetIntegerv(device->alDevice, ALC_REFRESH, 1, &timing.refreshRate);
  if (alcIsExtensionPresent(device->alDevice, "ALC_SOFT_device_clock") == ALC_TRUE) {
    ALCint64SOFT latency = 0;
    alcGetInteger64vSOFT(device->alDevice, ALC_DEVICE_LATENCY_SOFT, 1, &latency);
    timing.latencyNs = latency;
  }
  return timing;
}
