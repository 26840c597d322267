#include "platform/windows/directsound_output.h"

#include <windows.h>

#include <dsound.h>

// The output's device and buffer handles are DirectSound's interfaces; the buffer flags, play
// flags and status bits of platform/sound_output.h have DirectSound's values.

namespace {

static_assert(bufferPrimary == DSBCAPS_PRIMARYBUFFER && bufferStatic == DSBCAPS_STATIC &&
              bufferControlFrequency == DSBCAPS_CTRLFREQUENCY &&
              bufferControlPan == DSBCAPS_CTRLPAN && bufferControlVolume == DSBCAPS_CTRLVOLUME &&
              bufferGlobalFocus == DSBCAPS_GLOBALFOCUS);
static_assert(playLooping == DSBPLAY_LOOPING && statusPlaying == DSBSTATUS_PLAYING &&
              statusLooping == DSBSTATUS_LOOPING);

IDirectSound* deviceOf(SoundDevice* device) {
  return reinterpret_cast<IDirectSound*>(device);
}

IDirectSoundBuffer* bufferOf(SoundBuffer* buffer) {
  return reinterpret_cast<IDirectSoundBuffer*>(buffer);
}

int32_t resultOf(HRESULT result) {
  return static_cast<int32_t>(result);
}

WAVEFORMATEX waveFormatOf(const WaveFormat& format) {
  WAVEFORMATEX wave{};
  wave.wFormatTag = format.formatTag;
  wave.nChannels = format.channels;
  wave.nSamplesPerSec = format.samplesPerSec;
  wave.nAvgBytesPerSec = format.avgBytesPerSec;
  wave.nBlockAlign = format.blockAlign;
  wave.wBitsPerSample = format.bitsPerSample;
  wave.cbSize = 0;  // PCM has no format data beyond the record
  return wave;
}

// Each of the buffer's own calls, refused for no buffer.
template <typename Call>
int32_t onBuffer(SoundBuffer* buffer, const Call& call) {
  return buffer == nullptr ? resultOf(DSERR_INVALIDPARAM) : resultOf(call(bufferOf(buffer)));
}

int32_t createDevice(SoundDevice** device) {
  IDirectSound* sound = nullptr;
  const HRESULT result = DirectSoundCreate(nullptr, &sound, nullptr);
  *device = SUCCEEDED(result) ? reinterpret_cast<SoundDevice*>(sound) : nullptr;
  return resultOf(result);
}

int32_t cooperate(SoundDevice* device, void* window) {
  if (device == nullptr) {
    return resultOf(DSERR_UNINITIALIZED);
  }
  return resultOf(deviceOf(device)->SetCooperativeLevel(static_cast<HWND>(window), DSSCL_PRIORITY));
}

int32_t createBuffer(SoundDevice* device, const BufferDescription& description,
                     SoundBuffer** buffer) {
  *buffer = nullptr;
  if (device == nullptr) {
    return resultOf(DSERR_UNINITIALIZED);
  }
  WAVEFORMATEX wave{};
  DSBUFFERDESC request{};
  request.dwSize = sizeof(request);
  request.dwFlags = description.flags;
  request.dwBufferBytes = description.bytes;
  if (description.format != nullptr) {
    wave = waveFormatOf(*description.format);
    request.lpwfxFormat = &wave;
  }
  IDirectSoundBuffer* made = nullptr;
  const HRESULT result = deviceOf(device)->CreateSoundBuffer(&request, &made, nullptr);
  if (SUCCEEDED(result)) {
    *buffer = reinterpret_cast<SoundBuffer*>(made);
  }
  return resultOf(result);
}

int32_t duplicate(SoundDevice* device, SoundBuffer* source, SoundBuffer** copy) {
  *copy = nullptr;
  if (device == nullptr || source == nullptr) {
    return resultOf(DSERR_INVALIDPARAM);
  }
  IDirectSoundBuffer* made = nullptr;
  const HRESULT result = deviceOf(device)->DuplicateSoundBuffer(bufferOf(source), &made);
  if (SUCCEEDED(result)) {
    *copy = reinterpret_cast<SoundBuffer*>(made);
  }
  return resultOf(result);
}

void releaseDevice(SoundDevice* device) {
  if (device != nullptr) {
    deviceOf(device)->Release();
  }
}

int32_t setFormat(SoundBuffer* primary, const WaveFormat& format) {
  if (primary == nullptr) {
    return resultOf(DSERR_INVALIDPARAM);
  }
  const WAVEFORMATEX wave = waveFormatOf(format);
  return resultOf(bufferOf(primary)->SetFormat(&wave));
}

int32_t lock(SoundBuffer* buffer, uint32_t offset, uint32_t bytes, void** first,
             uint32_t* firstBytes, void** second, uint32_t* secondBytes) {
  if (buffer == nullptr) {
    return resultOf(DSERR_INVALIDPARAM);
  }
  DWORD firstLength = 0;
  DWORD secondLength = 0;
  const HRESULT result =
      bufferOf(buffer)->Lock(offset, bytes, first, &firstLength, second, &secondLength, 0);
  *firstBytes = firstLength;
  *secondBytes = secondLength;
  return resultOf(result);
}

int32_t unlock(SoundBuffer* buffer, void* first, uint32_t firstBytes, void* second,
               uint32_t secondBytes) {
  if (buffer == nullptr) {
    return resultOf(DSERR_INVALIDPARAM);
  }
  return resultOf(bufferOf(buffer)->Unlock(first, firstBytes, second, secondBytes));
}

int32_t play(SoundBuffer* buffer, uint32_t flags) {
  return onBuffer(buffer, [&](IDirectSoundBuffer* b) { return b->Play(0, 0, flags); });
}

int32_t stop(SoundBuffer* buffer) {
  return onBuffer(buffer, [](IDirectSoundBuffer* b) { return b->Stop(); });
}

int32_t status(SoundBuffer* buffer, uint32_t* status) {
  return onBuffer(buffer, [&](IDirectSoundBuffer* b) {
    DWORD value = 0;
    const HRESULT result = b->GetStatus(&value);
    *status = value;
    return result;
  });
}

int32_t position(SoundBuffer* buffer, uint32_t* playCursor, uint32_t* writeCursor) {
  return onBuffer(buffer, [&](IDirectSoundBuffer* b) {
    DWORD play = 0;
    DWORD write = 0;
    const HRESULT result = b->GetCurrentPosition(&play, &write);
    *playCursor = play;
    *writeCursor = write;
    return result;
  });
}

int32_t setPosition(SoundBuffer* buffer, uint32_t offset) {
  return onBuffer(buffer, [&](IDirectSoundBuffer* b) { return b->SetCurrentPosition(offset); });
}

int32_t volume(SoundBuffer* buffer, int32_t* volume) {
  return onBuffer(buffer, [&](IDirectSoundBuffer* b) {
    LONG value = 0;
    const HRESULT result = b->GetVolume(&value);
    *volume = value;
    return result;
  });
}

int32_t setVolume(SoundBuffer* buffer, int32_t volume) {
  return onBuffer(buffer, [&](IDirectSoundBuffer* b) { return b->SetVolume(volume); });
}

int32_t pan(SoundBuffer* buffer, int32_t* pan) {
  return onBuffer(buffer, [&](IDirectSoundBuffer* b) {
    LONG value = 0;
    const HRESULT result = b->GetPan(&value);
    *pan = value;
    return result;
  });
}

int32_t setPan(SoundBuffer* buffer, int32_t pan) {
  return onBuffer(buffer, [&](IDirectSoundBuffer* b) { return b->SetPan(pan); });
}

int32_t frequency(SoundBuffer* buffer, uint32_t* frequency) {
  return onBuffer(buffer, [&](IDirectSoundBuffer* b) {
    DWORD value = 0;
    const HRESULT result = b->GetFrequency(&value);
    *frequency = value;
    return result;
  });
}

int32_t setFrequency(SoundBuffer* buffer, uint32_t frequency) {
  return onBuffer(buffer, [&](IDirectSoundBuffer* b) { return b->SetFrequency(frequency); });
}

void releaseBuffer(SoundBuffer* buffer) {
  if (buffer != nullptr) {
    bufferOf(buffer)->Release();
  }
}

}  // namespace

const SoundOutput directSoundOutput = {
    .createSoundDevice = createDevice,
    .setCooperation = cooperate,
    .createSoundBuffer = createBuffer,
    .duplicateSoundBuffer = duplicate,
    .releaseSoundDevice = releaseDevice,
    .setOutputFormat = setFormat,
    .lockBuffer = lock,
    .unlockBuffer = unlock,
    .playBuffer = play,
    .stopBuffer = stop,
    .getBufferStatus = status,
    .getBufferPosition = position,
    .setBufferPosition = setPosition,
    .getBufferVolume = volume,
    .setBufferVolume = setVolume,
    .getBufferPan = pan,
    .setBufferPan = setPan,
    .getBufferFrequency = frequency,
    .setBufferFrequency = setFrequency,
    .releaseSoundBuffer = releaseBuffer,
};
