#include "platform/sound_output.h"

#include "platform/platform.h"

// The output of a platform without sound: the device does not open, so that the sound layer
// takes the path of a machine without a sound card. Nothing else is ever reached with a
// device of it; called anyway, each call finds nothing to work on.

namespace {

int32_t noDevice(SoundDevice**) {
  return soundErrorNoDevice;
}

template <typename... Arguments>
int32_t nothingToWorkOn(Arguments...) {
  return soundErrorNotReady;
}

template <typename Handle>
void nothingToRelease(Handle*) {}

}  // namespace

constinit const SoundOutput outputWithoutDevice = {
    .createSoundDevice = noDevice,
    .setCooperation = nothingToWorkOn<SoundDevice*, void*>,
    .createSoundBuffer = nothingToWorkOn<SoundDevice*, const BufferDescription&, SoundBuffer**>,
    .duplicateSoundBuffer = nothingToWorkOn<SoundDevice*, SoundBuffer*, SoundBuffer**>,
    .releaseSoundDevice = nothingToRelease<SoundDevice>,
    .setOutputFormat = nothingToWorkOn<SoundBuffer*, const WaveFormat&>,
    .lockBuffer =
        nothingToWorkOn<SoundBuffer*, uint32_t, uint32_t, void**, uint32_t*, void**, uint32_t*>,
    .unlockBuffer = nothingToWorkOn<SoundBuffer*, void*, uint32_t, void*, uint32_t>,
    .playBuffer = nothingToWorkOn<SoundBuffer*, uint32_t>,
    .stopBuffer = nothingToWorkOn<SoundBuffer*>,
    .getBufferStatus = nothingToWorkOn<SoundBuffer*, uint32_t*>,
    .getBufferPosition = nothingToWorkOn<SoundBuffer*, uint32_t*, uint32_t*>,
    .setBufferPosition = nothingToWorkOn<SoundBuffer*, uint32_t>,
    .getBufferVolume = nothingToWorkOn<SoundBuffer*, int32_t*>,
    .setBufferVolume = nothingToWorkOn<SoundBuffer*, int32_t>,
    .getBufferPan = nothingToWorkOn<SoundBuffer*, int32_t*>,
    .setBufferPan = nothingToWorkOn<SoundBuffer*, int32_t>,
    .getBufferFrequency = nothingToWorkOn<SoundBuffer*, uint32_t*>,
    .setBufferFrequency = nothingToWorkOn<SoundBuffer*, uint32_t>,
    .releaseSoundBuffer = nothingToRelease<SoundBuffer>,
};

const SoundOutput& platformSound() {
  const SoundOutput* sound = platform().sound;
  return sound != nullptr ? *sound : outputWithoutDevice;
}
