// A stand-in of the sound service for fuzzing the WAV loader: the same calls and the same
// rules for buffers, but no OpenAL and nothing mixed, so that a device costs nothing to open
// again after a format mismatch closed it. A buffer is a record of its format and size; every
// lock hands out the one region reserved at the start, placed to end where an untouchable
// page begins: a claimed size allocates nothing, and a write past the locked bytes faults.

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <new>

#include "platform/sound_buffer_rules.h"
#include "platform/sound_failures.h"
#include "platform/sound_service.h"

struct SoundDevice {
  bool cooperating = false;
};

struct SoundBuffer {
  SoundDevice* device = nullptr;
  bool primary = false;
  BufferSettings settings;
  WaveFormat format{};
  uint32_t bytes = 0;
  int32_t* sharers = nullptr;  // buffers holding these samples; nullptr for the primary
  bool locked = false;
  bool playing = false;
  bool looping = false;
  uint32_t position = 0;
};

namespace {

SoundObjectCounts liveObjects;

// The end of the reserved region: the first byte of the page after it, which faults.
uint8_t* lockRegionEnd() {
  static uint8_t* end = [] {
    auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    size_t usable = (size_t{maxBufferBytes} + page - 1) / page * page;
    void* region = mmap(nullptr, usable + page, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (region == MAP_FAILED ||
        mprotect(static_cast<uint8_t*>(region) + usable, page, PROT_NONE) != 0) {
      std::abort();
    }
    return static_cast<uint8_t*>(region) + usable;
  }();
  return end;
}

bool isPlayable(const SoundBuffer* buffer) {
  return buffer != nullptr && buffer->device != nullptr && !buffer->primary;
}

// The settings of a buffer that can play; nullptr for one that cannot.
BufferSettings* playableSettings(SoundBuffer* buffer) {
  return isPlayable(buffer) ? &buffer->settings : nullptr;
}

SoundBuffer* newBuffer(SoundDevice* device) {
  auto* buffer = new (std::nothrow) SoundBuffer;
  if (buffer != nullptr) {
    buffer->device = device;
    ++liveObjects.buffers;
  }
  return buffer;
}

}  // namespace

int32_t createSoundDevice(SoundDevice** device) {
  if (int32_t injected = takeInjectedFailure(SoundCall::CreateDevice); injected != soundOk) {
    return injected;
  }
  *device = new SoundDevice;
  ++liveObjects.devices;
  return soundOk;
}

int32_t setCooperation(SoundDevice* device, void* /*window*/) {
  if (int32_t injected = takeInjectedFailure(SoundCall::SetCooperation); injected != soundOk) {
    return injected;
  }
  if (device == nullptr) {
    return soundErrorInvalidParam;
  }
  device->cooperating = true;
  return soundOk;
}

int32_t createSoundBuffer(SoundDevice* device, const BufferDescription& description,
                          SoundBuffer** buffer) {
  bool primary = (description.flags & bufferPrimary) != 0;
  SoundCall call = primary ? SoundCall::CreatePrimaryBuffer : SoundCall::CreateBuffer;
  if (int32_t injected = takeInjectedFailure(call); injected != soundOk) {
    return injected;
  }
  if (device == nullptr || buffer == nullptr) {
    return soundErrorInvalidParam;
  }
  if (!primary) {
    if (int32_t refused = checkStaticBuffer(description); refused != soundOk) {
      return refused;
    }
  }
  if (!device->cooperating) {
    return soundErrorNotReady;
  }
  SoundBuffer* created = newBuffer(device);
  if (created == nullptr) {
    return soundErrorOutOfMemory;
  }
  created->primary = primary;
  created->settings.flags = description.flags;
  if (!primary) {
    created->format = *description.format;
    created->bytes = description.bytes;
    created->settings.frequency = created->format.samplesPerSec;
    created->sharers = new int32_t{1};
    ++liveObjects.sampleData;
    ++liveObjects.alSources;
  }
  *buffer = created;
  return soundOk;
}

int32_t duplicateSoundBuffer(SoundDevice* device, SoundBuffer* source, SoundBuffer** copy) {
  if (int32_t injected = takeInjectedFailure(SoundCall::DuplicateBuffer); injected != soundOk) {
    return injected;
  }
  if (device == nullptr || copy == nullptr || !isPlayable(source) || source->device != device) {
    return soundErrorInvalidParam;
  }
  SoundBuffer* created = newBuffer(device);
  if (created == nullptr) {
    return soundErrorOutOfMemory;
  }
  created->settings.flags = source->settings.flags;
  created->format = source->format;
  created->bytes = source->bytes;
  created->settings.frequency = source->format.samplesPerSec;
  created->sharers = source->sharers;
  ++*created->sharers;
  ++liveObjects.alSources;
  *copy = created;
  return soundOk;
}

void releaseSoundDevice(SoundDevice* device) {
  if (device == nullptr) {
    return;
  }
  --liveObjects.devices;
  delete device;
}

int32_t setOutputFormat(SoundBuffer* primary, const WaveFormat& format) {
  if (int32_t injected = takeInjectedFailure(SoundCall::SetOutputFormat); injected != soundOk) {
    return injected;
  }
  if (primary == nullptr || !primary->primary) {
    return soundErrorInvalidParam;
  }
  return isUsablePcm(format) ? soundOk : soundErrorBadFormat;
}

int32_t getBufferFormat(SoundBuffer* buffer, WaveFormat* format) {
  if (buffer == nullptr || buffer->primary || format == nullptr) {
    return soundErrorInvalidParam;
  }
  *format = buffer->format;
  return soundOk;
}

int32_t getBufferBytes(SoundBuffer* buffer, uint32_t* bytes) {
  if (buffer == nullptr || buffer->primary || bytes == nullptr) {
    return soundErrorInvalidParam;
  }
  *bytes = buffer->bytes;
  return soundOk;
}

int32_t lockBuffer(SoundBuffer* buffer, uint32_t offset, uint32_t bytes, void** first,
                   uint32_t* firstBytes, void** second, uint32_t* secondBytes) {
  if (int32_t injected = takeInjectedFailure(SoundCall::LockBuffer); injected != soundOk) {
    return injected;
  }
  if (!isPlayable(buffer)) {
    return soundErrorInvalidParam;
  }
  int32_t result = lockSamples(lockRegionEnd() - buffer->bytes, buffer->bytes,
                               buffer->locked || *buffer->sharers > 1, offset, bytes, first,
                               firstBytes, second, secondBytes);
  if (result != soundOk) {
    return result;
  }
  buffer->locked = true;
  return soundOk;
}

int32_t unlockBuffer(SoundBuffer* buffer, void* /*first*/, uint32_t /*firstBytes*/,
                     void* /*second*/, uint32_t /*secondBytes*/) {
  if (!isPlayable(buffer) || !buffer->locked) {
    return soundErrorInvalidParam;
  }
  buffer->locked = false;
  buffer->playing = false;
  buffer->position = 0;
  return soundOk;
}

int32_t playBuffer(SoundBuffer* buffer, uint32_t flags) {
  if (!isPlayable(buffer)) {
    return soundErrorInvalidParam;
  }
  buffer->playing = true;  // nothing is mixed, so a sound never ends
  buffer->looping = (flags & playLooping) != 0;
  return soundOk;
}

int32_t stopBuffer(SoundBuffer* buffer) {
  if (!isPlayable(buffer)) {
    return soundErrorInvalidParam;
  }
  buffer->playing = false;
  return soundOk;
}

int32_t getBufferStatus(SoundBuffer* buffer, uint32_t* status) {
  if (!isPlayable(buffer) || status == nullptr) {
    return soundErrorInvalidParam;
  }
  *status = buffer->playing ? statusPlaying | (buffer->looping ? statusLooping : 0) : 0;
  return soundOk;
}

int32_t getBufferPosition(SoundBuffer* buffer, uint32_t* playCursor, uint32_t* writeCursor) {
  if (!isPlayable(buffer)) {
    return soundErrorInvalidParam;
  }
  reportCursors(buffer->position, playCursor, writeCursor);
  return soundOk;
}

int32_t setBufferPosition(SoundBuffer* buffer, uint32_t offset) {
  if (!isPlayable(buffer) || !isPositionInside(offset, buffer->bytes)) {
    return soundErrorInvalidParam;
  }
  buffer->position = offset;
  return soundOk;
}

int32_t getBufferVolume(SoundBuffer* buffer, int32_t* volume) {
  return readVolume(playableSettings(buffer), volume);
}

int32_t setBufferVolume(SoundBuffer* buffer, int32_t volume) {
  return changeVolume(playableSettings(buffer), volume);
}

int32_t getBufferPan(SoundBuffer* buffer, int32_t* pan) {
  return readPan(playableSettings(buffer), pan);
}

int32_t setBufferPan(SoundBuffer* buffer, int32_t pan) {
  return changePan(playableSettings(buffer), pan);
}

int32_t getBufferFrequency(SoundBuffer* buffer, uint32_t* frequency) {
  return readFrequency(playableSettings(buffer), frequency);
}

int32_t setBufferFrequency(SoundBuffer* buffer, uint32_t frequency) {
  return changeFrequency(playableSettings(buffer), frequency);
}

void releaseSoundBuffer(SoundBuffer* buffer) {
  if (buffer == nullptr) {
    return;
  }
  if (buffer->sharers != nullptr) {
    --liveObjects.alSources;
    if (--*buffer->sharers == 0) {
      delete buffer->sharers;
      --liveObjects.sampleData;
    }
  }
  --liveObjects.buffers;
  delete buffer;
}

void useLoopbackOutput(const LoopbackOutput& /*output*/) {}

int32_t renderLoopback(SoundDevice* /*device*/, float* /*samples*/, int32_t /*frames*/) {
  return soundErrorNotReady;
}

bool isMixerPaused(SoundDevice* /*device*/) {
  return false;
}

SoundObjectCounts soundObjectCounts() {
  return liveObjects;
}

SoundDeviceTiming soundDeviceTiming(SoundDevice* /*device*/) {
  return {};
}
