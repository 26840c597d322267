#include "tests/sound/watched_sound_output.h"

#include <array>
#include <cstddef>
#include <map>

namespace {

constexpr size_t soundCallCount = 7;

struct Watch {
  const SoundOutput* inner = &outputWithoutDevice;
  std::array<int32_t, soundCallCount> failures{};
  std::map<SoundBuffer*, WatchedBuffer> buffers;
  int32_t devices = 0;
};

Watch watch;

const SoundOutput& inner() {
  return *watch.inner;
}

// The failure injected into this call, cleared once taken; soundOk if none.
int32_t takeFailure(SoundCall call) {
  int32_t& slot = watch.failures[static_cast<size_t>(call)];
  int32_t result = slot;
  slot = soundOk;
  return result;
}

int32_t createSoundDevice(SoundDevice** device) {
  if (int32_t failure = takeFailure(SoundCall::CreateDevice); failure != soundOk) {
    return failure;
  }
  int32_t result = inner().createSoundDevice(device);
  if (result == soundOk) {
    ++watch.devices;
  }
  return result;
}

int32_t setCooperation(SoundDevice* device, void* window) {
  if (int32_t failure = takeFailure(SoundCall::SetCooperation); failure != soundOk) {
    return failure;
  }
  return inner().setCooperation(device, window);
}

int32_t createSoundBuffer(SoundDevice* device, const BufferDescription& description,
                          SoundBuffer** buffer) {
  bool primary = (description.flags & bufferPrimary) != 0;
  SoundCall call = primary ? SoundCall::CreatePrimaryBuffer : SoundCall::CreateBuffer;
  if (int32_t failure = takeFailure(call); failure != soundOk) {
    return failure;
  }
  int32_t result = inner().createSoundBuffer(device, description, buffer);
  if (result == soundOk) {
    WatchedBuffer& made = watch.buffers[*buffer];
    made = {.primary = primary, .bytes = description.bytes};
    if (description.format != nullptr) {
      made.format = *description.format;
    }
  }
  return result;
}

int32_t duplicateSoundBuffer(SoundDevice* device, SoundBuffer* source, SoundBuffer** copy) {
  if (int32_t failure = takeFailure(SoundCall::DuplicateBuffer); failure != soundOk) {
    return failure;
  }
  int32_t result = inner().duplicateSoundBuffer(device, source, copy);
  if (result == soundOk) {
    const WatchedBuffer* original = watchedBuffer(source);
    watch.buffers[*copy] = original != nullptr ? *original : WatchedBuffer{};
  }
  return result;
}

void releaseSoundDevice(SoundDevice* device) {
  if (device != nullptr) {
    --watch.devices;
  }
  inner().releaseSoundDevice(device);
}

int32_t setOutputFormat(SoundBuffer* primary, const WaveFormat& format) {
  if (int32_t failure = takeFailure(SoundCall::SetOutputFormat); failure != soundOk) {
    return failure;
  }
  return inner().setOutputFormat(primary, format);
}

int32_t lockBuffer(SoundBuffer* buffer, uint32_t offset, uint32_t bytes, void** first,
                   uint32_t* firstBytes, void** second, uint32_t* secondBytes) {
  if (int32_t failure = takeFailure(SoundCall::LockBuffer); failure != soundOk) {
    return failure;
  }
  return inner().lockBuffer(buffer, offset, bytes, first, firstBytes, second, secondBytes);
}

int32_t unlockBuffer(SoundBuffer* buffer, void* first, uint32_t firstBytes, void* second,
                     uint32_t secondBytes) {
  return inner().unlockBuffer(buffer, first, firstBytes, second, secondBytes);
}

int32_t playBuffer(SoundBuffer* buffer, uint32_t flags) {
  return inner().playBuffer(buffer, flags);
}

int32_t stopBuffer(SoundBuffer* buffer) {
  return inner().stopBuffer(buffer);
}

int32_t getBufferStatus(SoundBuffer* buffer, uint32_t* status) {
  return inner().getBufferStatus(buffer, status);
}

int32_t getBufferPosition(SoundBuffer* buffer, uint32_t* playCursor, uint32_t* writeCursor) {
  return inner().getBufferPosition(buffer, playCursor, writeCursor);
}

int32_t setBufferPosition(SoundBuffer* buffer, uint32_t offset) {
  return inner().setBufferPosition(buffer, offset);
}

int32_t getBufferVolume(SoundBuffer* buffer, int32_t* volume) {
  return inner().getBufferVolume(buffer, volume);
}

int32_t setBufferVolume(SoundBuffer* buffer, int32_t volume) {
  return inner().setBufferVolume(buffer, volume);
}

int32_t getBufferPan(SoundBuffer* buffer, int32_t* pan) {
  return inner().getBufferPan(buffer, pan);
}

int32_t setBufferPan(SoundBuffer* buffer, int32_t pan) {
  return inner().setBufferPan(buffer, pan);
}

int32_t getBufferFrequency(SoundBuffer* buffer, uint32_t* frequency) {
  return inner().getBufferFrequency(buffer, frequency);
}

int32_t setBufferFrequency(SoundBuffer* buffer, uint32_t frequency) {
  return inner().setBufferFrequency(buffer, frequency);
}

void releaseSoundBuffer(SoundBuffer* buffer) {
  watch.buffers.erase(buffer);
  inner().releaseSoundBuffer(buffer);
}

}  // namespace

constinit const SoundOutput watchedSoundOutput = {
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

void watchSoundOutput(const SoundOutput* output) {
  watch = Watch{};
  watch.inner = output != nullptr ? output : &outputWithoutDevice;
}

void injectSoundFailure(SoundCall call, int32_t result) {
  watch.failures[static_cast<size_t>(call)] = result;
}

const WatchedBuffer* watchedBuffer(SoundBuffer* buffer) {
  auto found = watch.buffers.find(buffer);
  return found != watch.buffers.end() ? &found->second : nullptr;
}

WatchedCounts watchedCounts() {
  return {.devices = watch.devices, .buffers = static_cast<int32_t>(watch.buffers.size())};
}

std::vector<SoundBuffer*> watchedBufferHandles() {
  std::vector<SoundBuffer*> handles;
  for (const auto& [handle, made] : watch.buffers) {
    handles.push_back(handle);
  }
  return handles;
}
