#include <algorithm>
#include <cstring>

#include "platform/desktop/openal_sound.h"

// The device's mixer: paused while no source plays, so that a silent game costs no mixing,
// and the mixing contexts.

namespace {

constexpr const char* waveWriterName = "Wave File Writer";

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

// mixerLock held. (A device that mixes only when asked cannot be paused in OpenAL: whoever
// asks it to mix sees the pause in mixerPaused.)
void pauseMixerIfSilentLocked(SoundDevice& device) {
  if (device.sourceStateEvent == 0 || device.mixerPaused || anySourcePlays(device)) {
    return;
  }
  alcDevicePauseSOFT(device.alDevice);
  device.mixerPaused = true;
}

}  // namespace

// Context attributes: the rate, and the render format a device may need.
std::vector<ALCint> contextAttributes(const SoundDevice& device, int32_t rate) {
  std::vector<ALCint> attributes{ALC_FREQUENCY, rate};
  attributes.insert(attributes.end(), device.renderFormat.begin(), device.renderFormat.end());
  attributes.push_back(0);
  return attributes;
}

void pauseMixerIfSilent(SoundDevice& device) {
  std::lock_guard lock(device.mixerLock);
  pauseMixerIfSilentLocked(device);
}

// The mixer runs again before the source starts, so that the play is in its next mix.
void playSource(SoundDevice& device, ALuint source) {
  std::lock_guard lock(device.mixerLock);
  if (device.mixerPaused) {
    alcDeviceResumeSOFT(device.alDevice);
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

namespace {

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

}  // namespace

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
