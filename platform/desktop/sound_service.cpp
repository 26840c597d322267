#include "platform/sound_service.h"

#include "platform/sound_buffer_rules.h"
#include "platform/sound_failures.h"

#define AL_ALEXT_PROTOTYPES
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>
#include <numbers>
#include <vector>

// The samples of one sound, shared by a buffer and its duplicates. The bytes stay here as
// written, so that a lock hands out the same memory again; OpenAL gets a copy at unlock.
struct SampleData {
  ALuint alBuffer = 0;
  std::vector<uint8_t> bytes;
  WaveFormat format;
  int32_t users = 0;
  bool locked = false;
};

struct SoundBuffer {
  SoundDevice* device = nullptr;  // nullptr once the device is gone
  bool primary = false;
  BufferSettings settings;
  SampleData* data = nullptr;  // nullptr for the primary buffer
  ALuint source = 0;
  // Where a buffer that is not playing starts next; OpenAL reports no position for it.
  uint32_t restOffset = 0;
};

struct SoundDevice {
  ALCdevice* alDevice = nullptr;
  ALCcontext* context = nullptr;
  bool loopback = false;
  int32_t renderType = ALC_FLOAT_SOFT;
  std::vector<SoundBuffer*> buffers;
  // The mixer is paused while no source plays, so that a silent game costs no mixing. OpenAL
  // reports the end of a sound on its event thread, which then pauses it: the list of sources
  // and the pause state are shared with that thread under mixerLock. Held, it allows only
  // OpenAL's queries, plays, the pause and the loopback's mix, never a change of a source's
  // settings, as OpenAL takes its own locks for those in the other order.
  std::mutex mixerLock;
  std::vector<ALuint> sources;
  bool mixerPaused = false;
  bool watchingSources = false;  // reports are acted on
  ALenum sourceStateEvent = 0;   // 0: OpenAL reports no ends, and the mixer always runs
};

namespace {

constexpr int32_t defaultMixingRate = 44100;
// The output rates a device is opened at: OpenAL Soft mixes at no lower rate, and no sound
// card plays a higher one.
constexpr uint32_t outputRateMin = 8000;
constexpr uint32_t outputRateMax = 192000;
constexpr uint8_t silence8Bit = 0x80;
constexpr uint8_t silence16Bit = 0;
constexpr double centibelsPerGainDecade = 2000.0;
constexpr float defaultStereoAngle = std::numbers::pi_v<float> / 6;
constexpr float hardSideAngle = std::numbers::pi_v<float> / 2;
constexpr size_t loopbackChannels = 2;
constexpr const char* waveWriterName = "Wave File Writer";

LoopbackOutput loopbackOutput;
SoundObjectCounts liveObjects;

ALenum alFormatOf(const WaveFormat& format) {
  if (format.channels == 1) {
    return format.bitsPerSample == 8 ? AL_FORMAT_MONO8 : AL_FORMAT_MONO16;
  }
  return format.bitsPerSample == 8 ? AL_FORMAT_STEREO8 : AL_FORMAT_STEREO16;
}

int32_t loopbackRenderType() {
  return loopbackOutput.renderType == 0 ? ALC_FLOAT_SOFT : loopbackOutput.renderType;
}

// Context attributes: a loopback device must be told its whole render format, and mixes
// without limiter and HRTF so that what it renders is the buffers' samples.
std::vector<ALCint> contextAttributes(const SoundDevice& device, int32_t rate) {
  std::vector<ALCint> attributes{ALC_FREQUENCY, rate};
  if (device.loopback) {
    attributes.insert(
        attributes.end(),
        {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, device.renderType,
         ALC_OUTPUT_LIMITER_SOFT, ALC_FALSE, ALC_HRTF_SOFT, ALC_FALSE});
  }
  attributes.push_back(0);
  return attributes;
}

bool deviceAlive(const SoundBuffer* buffer) {
  return buffer != nullptr && buffer->device != nullptr;
}

bool isPlayable(const SoundBuffer* buffer) {
  return deviceAlive(buffer) && !buffer->primary && buffer->source != 0;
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

// OpenAL Soft's reports of sources changing state (its events extension, which the 1.19
// headers do not declare), looked up when the device opens.
using SourceEventCallback = void(AL_APIENTRY*)(ALenum type, ALuint object, ALuint param,
                                               ALsizei length, const ALchar* message, void* user);
using SetEventCallback = void(AL_APIENTRY*)(SourceEventCallback callback, void* user);
using ControlEvents = void(AL_APIENTRY*)(ALsizei count, const ALenum* types, ALboolean enable);

struct SourceEvents {
  SetEventCallback setCallback = nullptr;
  ControlEvents control = nullptr;
  ALenum stateChanged = 0;
};

SourceEvents findSourceEvents() {
  SourceEvents events;
  if (alIsExtensionPresent("AL_SOFT_events") == AL_FALSE &&
      alIsExtensionPresent("AL_SOFTX_events") == AL_FALSE) {
    return events;
  }
  events.setCallback = reinterpret_cast<SetEventCallback>(alGetProcAddress("alEventCallbackSOFT"));
  events.control = reinterpret_cast<ControlEvents>(alGetProcAddress("alEventControlSOFT"));
  events.stateChanged = alGetEnumValue("AL_EVENT_TYPE_SOURCE_STATE_CHANGED_SOFT");
  alGetError();
  if (events.setCallback == nullptr || events.control == nullptr || events.stateChanged == 0) {
    return {};
  }
  return events;
}

// mixerLock held.
bool anySourcePlays(const SoundDevice& device) {
  return std::any_of(device.sources.begin(), device.sources.end(), [](ALuint source) {
    ALint state = AL_INITIAL;
    alGetSourcei(source, AL_SOURCE_STATE, &state);
    return state == AL_PLAYING;
  });
}

// mixerLock held. The loopback device mixes only when asked, so it is not paused in OpenAL:
// renderLoopback gives silence while it counts as paused, as a paused device would.
void pauseMixerIfSilentLocked(SoundDevice& device) {
  if (device.sourceStateEvent == 0 || device.mixerPaused || anySourcePlays(device)) {
    return;
  }
  if (!device.loopback) {
    alcDevicePauseSOFT(device.alDevice);
  }
  device.mixerPaused = true;
}

void pauseMixerIfSilent(SoundDevice& device) {
  std::lock_guard lock(device.mixerLock);
  pauseMixerIfSilentLocked(device);
}

// The mixer runs again before the source starts, so that the play is in its next mix.
void playSource(SoundDevice& device, ALuint source) {
  std::lock_guard lock(device.mixerLock);
  if (device.mixerPaused) {
    if (!device.loopback) {
      alcDeviceResumeSOFT(device.alDevice);
    }
    device.mixerPaused = false;
  }
  alSourcePlay(source);
}

void listSource(SoundDevice& device, ALuint source) {
  std::lock_guard lock(device.mixerLock);
  device.sources.push_back(source);
}

void unlistSource(SoundDevice& device, ALuint source) {
  std::lock_guard lock(device.mixerLock);
  auto& sources = device.sources;
  sources.erase(std::remove(sources.begin(), sources.end(), source), sources.end());
}

// On OpenAL's event thread: a sound that ended may have been the last one.
void AL_APIENTRY onSourceEvent(ALenum type, ALuint /*source*/, ALuint state, ALsizei /*length*/,
                               const ALchar* /*message*/, void* user) {
  auto& device = *static_cast<SoundDevice*>(user);
  std::lock_guard lock(device.mixerLock);
  if (device.watchingSources && type == device.sourceStateEvent && state != AL_PLAYING) {
    pauseMixerIfSilentLocked(device);
  }
}

// OpenAL's wave file writer finishes the file's header when it is paused and does not go
// back to the file's end: what it writes after a pause overwrites the file from the start.
bool writesAWaveFile(ALCdevice* device) {
  const ALCchar* name = alcGetString(device, ALC_ALL_DEVICES_SPECIFIER);
  return name != nullptr && std::strcmp(name, waveWriterName) == 0;
}

bool canPause(const SoundDevice& device) {
  if (device.loopback) {
    return true;
  }
  return alcIsExtensionPresent(device.alDevice, "ALC_SOFT_pause_device") == ALC_TRUE &&
         !writesAWaveFile(device.alDevice);
}

// Without the reports, or on a device that cannot pause, the mixer runs while it is open.
void watchSourceStates(SoundDevice& device) {
  SourceEvents events = findSourceEvents();
  if (events.stateChanged == 0 || !canPause(device)) {
    return;
  }
  device.sourceStateEvent = events.stateChanged;
  events.setCallback(onSourceEvent, &device);
  events.control(1, &events.stateChanged, AL_TRUE);
  std::lock_guard lock(device.mixerLock);
  device.watchingSources = true;
  pauseMixerIfSilentLocked(device);
}

// A report in progress first sees that it is to do nothing, so that it calls no OpenAL
// function while OpenAL takes the callback away; none reaches the device once it is gone.
void stopWatchingSourceStates(SoundDevice& device) {
  if (device.sourceStateEvent == 0) {
    return;
  }
  {
    std::lock_guard lock(device.mixerLock);
    device.watchingSources = false;
  }
  SourceEvents events = findSourceEvents();
  events.control(1, &device.sourceStateEvent, AL_FALSE);
  events.setCallback(nullptr, nullptr);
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

// A source that plays the shared samples at the listener, unaffected by distance.
int32_t attachSource(SoundBuffer& buffer) {
  alGetError();
  alGenSources(1, &buffer.source);
  if (alGetError() != AL_NO_ERROR) {
    buffer.source = 0;
    return soundErrorOutOfMemory;
  }
  ++liveObjects.alSources;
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
    ++liveObjects.buffers;
  }
  return buffer;
}

void forgetBuffer(SoundBuffer* buffer) {
  if (buffer->device != nullptr) {
    auto& buffers = buffer->device->buffers;
    buffers.erase(std::remove(buffers.begin(), buffers.end(), buffer), buffers.end());
  }
  --liveObjects.buffers;
  delete buffer;
}

void dropSource(SoundBuffer& buffer) {
  if (buffer.source != 0) {
    if (buffer.device != nullptr) {
      unlistSource(*buffer.device, buffer.source);
    }
    alDeleteSources(1, &buffer.source);
    buffer.source = 0;
    --liveObjects.alSources;
  }
}

void deleteSampleData(SampleData* data) {
  if (data->alBuffer != 0) {
    alDeleteBuffers(1, &data->alBuffer);
  }
  --liveObjects.sampleData;
  delete data;
}

void dropSampleUser(SoundBuffer& buffer) {
  SampleData* data = buffer.data;
  buffer.data = nullptr;
  if (data != nullptr && --data->users == 0) {
    deleteSampleData(data);
  }
}

void discardBuffer(SoundBuffer* buffer) {
  dropSource(*buffer);
  dropSampleUser(*buffer);
  forgetBuffer(buffer);
}

bool createContext(SoundDevice& device, ALCint rate) {
  std::vector<ALCint> attributes = contextAttributes(device, rate);
  device.context = alcCreateContext(device.alDevice, attributes.data());
  if (device.context == nullptr) {
    return false;
  }
  if (alcMakeContextCurrent(device.context) == ALC_FALSE) {
    alcDestroyContext(device.context);
    device.context = nullptr;
    return false;
  }
  {
    std::lock_guard lock(device.mixerLock);
    device.mixerPaused = false;  // a new context may have started the mixer
  }
  watchSourceStates(device);
  return true;
}

void destroyContext(SoundDevice& device) {
  if (device.context == nullptr) {
    return;
  }
  stopWatchingSourceStates(device);
  alcMakeContextCurrent(nullptr);
  alcDestroyContext(device.context);
  device.context = nullptr;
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
  ++liveObjects.sampleData;
  return data;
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

}  // namespace

int32_t createSoundDevice(SoundDevice** device) {
  if (int32_t injected = takeInjectedFailure(SoundCall::CreateDevice); injected != soundOk) {
    return injected;
  }
  auto* created = new (std::nothrow) SoundDevice;
  if (created == nullptr) {
    return soundErrorOutOfMemory;
  }
  created->loopback = loopbackOutput.enabled;
  created->renderType = loopbackRenderType();
  created->alDevice =
      created->loopback ? alcLoopbackOpenDeviceSOFT(nullptr) : alcOpenDevice(nullptr);
  if (created->alDevice == nullptr) {
    delete created;
    return soundErrorNoDevice;
  }
  ++liveObjects.devices;
  *device = created;
  return soundOk;
}

int32_t setCooperation(SoundDevice* device, void* /*window*/) {
  if (int32_t injected = takeInjectedFailure(SoundCall::SetCooperation); injected != soundOk) {
    return injected;
  }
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
  SoundCall call = primary ? SoundCall::CreatePrimaryBuffer : SoundCall::CreateBuffer;
  if (int32_t injected = takeInjectedFailure(call); injected != soundOk) {
    return injected;
  }
  if (device == nullptr || buffer == nullptr) {
    return soundErrorInvalidParam;
  }
  return primary ? createPrimary(device, buffer) : createStatic(device, description, buffer);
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
  --liveObjects.devices;
  delete device;
}

int32_t setOutputFormat(SoundBuffer* primary, const WaveFormat& format) {
  if (int32_t injected = takeInjectedFailure(SoundCall::SetOutputFormat); injected != soundOk) {
    return injected;
  }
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

int32_t getBufferFormat(SoundBuffer* buffer, WaveFormat* format) {
  if (buffer == nullptr || buffer->data == nullptr || format == nullptr) {
    return soundErrorInvalidParam;
  }
  *format = buffer->data->format;
  return soundOk;
}

int32_t getBufferBytes(SoundBuffer* buffer, uint32_t* bytes) {
  if (buffer == nullptr || buffer->data == nullptr || bytes == nullptr) {
    return soundErrorInvalidParam;
  }
  *bytes = static_cast<uint32_t>(buffer->data->bytes.size());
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

void useLoopbackOutput(const LoopbackOutput& output) {
  loopbackOutput = output;
}

int32_t renderLoopback(SoundDevice* device, float* samples, int32_t frames) {
  if (device == nullptr || !device->loopback || device->context == nullptr ||
      device->renderType != ALC_FLOAT_SOFT || samples == nullptr || frames < 0) {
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
  return liveObjects;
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
