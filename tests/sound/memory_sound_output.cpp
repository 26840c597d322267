// A sound output in memory for fuzzing the WAV loader: the same calls and the same rules for
// buffers as the OpenAL one, but nothing mixed, so that a device costs nothing to open again
// after a format mismatch closed it. A buffer is a record of its format and size; every
// lock hands out the one region reserved at the start, placed to end where an untouchable
// page begins: a claimed size allocates nothing, and a write past the locked bytes faults.

#include "tests/sound/memory_sound_output.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <new>

#include "platform/sound_buffer_rules.h"

namespace {

// What the output's handles point to: records of its own, apart from OpenAL's, so that a
// program may hold both outputs.
struct MemoryDevice {
  bool cooperating = false;
};

struct MemoryBuffer {
  MemoryDevice* device = nullptr;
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

MemoryDevice* own(SoundDevice* device) {
  return reinterpret_cast<MemoryDevice*>(device);
}
MemoryBuffer* own(SoundBuffer* buffer) {
  return reinterpret_cast<MemoryBuffer*>(buffer);
}
SoundDevice* handleOf(MemoryDevice* device) {
  return reinterpret_cast<SoundDevice*>(device);
}
SoundBuffer* handleOf(MemoryBuffer* buffer) {
  return reinterpret_cast<SoundBuffer*>(buffer);
}

MemoryObjectCounts liveObjects;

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

// The buffer behind `handle` if it can play, else nullptr.
MemoryBuffer* playable(SoundBuffer* handle) {
  MemoryBuffer* buffer = own(handle);
  return buffer != nullptr && buffer->device != nullptr && !buffer->primary ? buffer : nullptr;
}

// The settings of a buffer that can play; nullptr for one that cannot.
BufferSettings* playableSettings(SoundBuffer* handle) {
  MemoryBuffer* buffer = playable(handle);
  return buffer != nullptr ? &buffer->settings : nullptr;
}

MemoryBuffer* newBuffer(MemoryDevice* device) {
  auto* buffer = new (std::nothrow) MemoryBuffer;
  if (buffer != nullptr) {
    buffer->device = device;
    ++liveObjects.buffers;
  }
  return buffer;
}

int32_t createSoundDevice(SoundDevice** device) {
  *device = handleOf(new MemoryDevice);
  ++liveObjects.devices;
  return soundOk;
}

int32_t setCooperation(SoundDevice* handle, void* /*window*/) {
  MemoryDevice* device = own(handle);
  if (device == nullptr) {
    return soundErrorInvalidParam;
  }
  device->cooperating = true;
  return soundOk;
}

// A static buffer's own samples, its format and size from the description.
void giveSamples(MemoryBuffer& buffer, const BufferDescription& description) {
  buffer.format = *description.format;
  buffer.bytes = description.bytes;
  buffer.settings.frequency = buffer.format.samplesPerSec;
  buffer.sharers = new int32_t{1};
  ++liveObjects.sampleData;
  ++liveObjects.sources;
}

int32_t createSoundBuffer(SoundDevice* handle, const BufferDescription& description,
                          SoundBuffer** buffer) {
  bool primary = (description.flags & bufferPrimary) != 0;
  MemoryDevice* device = own(handle);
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
  MemoryBuffer* created = newBuffer(device);
  if (created == nullptr) {
    return soundErrorOutOfMemory;
  }
  created->primary = primary;
  created->settings.flags = description.flags;
  if (!primary) {
    giveSamples(*created, description);
  }
  *buffer = handleOf(created);
  return soundOk;
}

int32_t duplicateSoundBuffer(SoundDevice* handle, SoundBuffer* sourceHandle, SoundBuffer** copy) {
  MemoryDevice* device = own(handle);
  MemoryBuffer* source = playable(sourceHandle);
  if (device == nullptr || copy == nullptr || source == nullptr || source->device != device) {
    return soundErrorInvalidParam;
  }
  MemoryBuffer* created = newBuffer(device);
  if (created == nullptr) {
    return soundErrorOutOfMemory;
  }
  created->settings.flags = source->settings.flags;
  created->format = source->format;
  created->bytes = source->bytes;
  created->settings.frequency = source->format.samplesPerSec;
  created->sharers = source->sharers;
  ++*created->sharers;
  ++liveObjects.sources;
  *copy = handleOf(created);
  return soundOk;
}

void releaseSoundDevice(SoundDevice* handle) {
  if (handle == nullptr) {
    return;
  }
  --liveObjects.devices;
  delete own(handle);
}

int32_t setOutputFormat(SoundBuffer* handle, const WaveFormat& format) {
  MemoryBuffer* primary = own(handle);
  if (primary == nullptr || !primary->primary) {
    return soundErrorInvalidParam;
  }
  return isUsablePcm(format) ? soundOk : soundErrorBadFormat;
}

int32_t lockBuffer(SoundBuffer* handle, uint32_t offset, uint32_t bytes, void** first,
                   uint32_t* firstBytes, void** second, uint32_t* secondBytes) {
  MemoryBuffer* buffer = playable(handle);
  if (buffer == nullptr) {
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

int32_t unlockBuffer(SoundBuffer* handle, void* /*first*/, uint32_t /*firstBytes*/,
                     void* /*second*/, uint32_t /*secondBytes*/) {
  MemoryBuffer* buffer = playable(handle);
  if (buffer == nullptr || !buffer->locked) {
    return soundErrorInvalidParam;
  }
  buffer->locked = false;
  buffer->playing = false;
  buffer->position = 0;
  return soundOk;
}

int32_t playBuffer(SoundBuffer* handle, uint32_t flags) {
  MemoryBuffer* buffer = playable(handle);
  if (buffer == nullptr) {
    return soundErrorInvalidParam;
  }
  buffer->playing = true;  // nothing is mixed, so a sound never ends
  buffer->looping = (flags & playLooping) != 0;
  return soundOk;
}

int32_t stopBuffer(SoundBuffer* handle) {
  MemoryBuffer* buffer = playable(handle);
  if (buffer == nullptr) {
    return soundErrorInvalidParam;
  }
  buffer->playing = false;
  return soundOk;
}

int32_t getBufferStatus(SoundBuffer* handle, uint32_t* status) {
  MemoryBuffer* buffer = playable(handle);
  if (buffer == nullptr || status == nullptr) {
    return soundErrorInvalidParam;
  }
  *status = buffer->playing ? statusPlaying | (buffer->looping ? statusLooping : 0) : 0;
  return soundOk;
}

int32_t getBufferPosition(SoundBuffer* handle, uint32_t* playCursor, uint32_t* writeCursor) {
  MemoryBuffer* buffer = playable(handle);
  if (buffer == nullptr) {
    return soundErrorInvalidParam;
  }
  reportCursors(buffer->position, playCursor, writeCursor);
  return soundOk;
}

int32_t setBufferPosition(SoundBuffer* handle, uint32_t offset) {
  MemoryBuffer* buffer = playable(handle);
  if (buffer == nullptr || !isPositionInside(offset, buffer->bytes)) {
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

void releaseSoundBuffer(SoundBuffer* handle) {
  MemoryBuffer* buffer = own(handle);
  if (buffer == nullptr) {
    return;
  }
  if (buffer->sharers != nullptr) {
    --liveObjects.sources;
    if (--*buffer->sharers == 0) {
      delete buffer->sharers;
      --liveObjects.sampleData;
    }
  }
  --liveObjects.buffers;
  delete buffer;
}

}  // namespace

constinit const SoundOutput memorySoundOutput = {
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

MemoryObjectCounts memoryObjectCounts() {
  return liveObjects;
}
