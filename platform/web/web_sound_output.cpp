// The sound output over Web Audio: the page's AudioContext is the device, a static buffer's
// samples become an AudioBuffer when unlocked, and each play starts a source node on it. The
// buffer rules (formats, sizes, locks, volume, pan and frequency ranges) are the shared ones.
// Browsers keep an AudioContext suspended until the player has touched the page; the page
// resumes it at the first key, and a sound played before that is not heard. A running
// context costs the browser's audio service its work even in silence, so the context is
// suspended ("idled") once no sound has played for a while or the page is hidden, and
// resumed by the next sound.

#include <emscripten.h>

#include <algorithm>
#include <memory>
#include <new>
#include <vector>

#include "platform/sound_buffer_rules.h"
#include "platform/sound_output.h"
#include "platform/web/web_platform.h"

// clang-format off
EM_JS(int, webAudioOpen, (), {
  var Context = typeof AudioContext !== 'undefined' ? AudioContext
              : typeof webkitAudioContext !== 'undefined' ? webkitAudioContext : null;
  if (!Context) return 0;
  if (!Module['tabloAudio']) {
    var audio = Module['tabloAudio'] = {context: new Context(), buffers: {}, sources: {}, next: 1,
                                        idled: false, resuming: false, idleTimer: 0};
    var idleAfterMs = 2000;
    // Idles the running context once no sound has played for idleAfterMs.
    audio.idleSoon = function() {
      clearTimeout(audio.idleTimer);
      audio.idleTimer = setTimeout(function() {
        if (Object.keys(audio.sources).length === 0) audio.idle();
      }, idleAfterMs);
    };
    audio.idle = function() {
      clearTimeout(audio.idleTimer);
      if (audio.context.state !== 'running') return;
      audio.idled = true;
      audio.context.suspend();
    };
    if (typeof document !== 'undefined') {
      document.addEventListener('visibilitychange', function() {
        if (document.hidden) audio.idle();
      });
    }
    audio.idleSoon();
  }
  return 1;
});

// Makes an AudioBuffer of PCM samples (8-bit unsigned or 16-bit signed, interleaved); its id.
EM_JS(int, webAudioBuffer, (const uint8_t* samples, int bytes, int channels, int bits, int rate), {
  var audio = Module['tabloAudio'];
  var frames = Math.floor(bytes / (channels * bits / 8));
  if (frames < 1) frames = 1;
  var buffer;
  try {
    buffer = audio.context.createBuffer(channels, frames, rate);
  } catch (e) {
    return 0;
  }
  for (var c = 0; c < channels; ++c) {
    var out = buffer.getChannelData(c);
    for (var i = 0; i < frames && (i * channels + c + 1) * bits / 8 <= bytes; ++i) {
      var at = i * channels + c;
      out[i] = bits === 8 ? (HEAPU8[samples + at] - 128) / 128
                          : HEAP16[(samples >> 1) + at] / 32768;
    }
  }
  var id = audio.next++;
  audio.buffers[id] = buffer;
  return id;
});

EM_JS(void, webAudioForget, (int id), {
  var audio = Module['tabloAudio'];
  if (audio) delete audio.buffers[id];
});

// Starts buffer `id` as the sound of player `player` from `offset` seconds; 0 when the page's
// audio is not running yet.
EM_JS(int, webAudioStart, (int player, int id, double offset, int looping, double rate), {
  var audio = Module['tabloAudio'];
  var buffer = audio && audio.buffers[id];
  if (buffer && audio.idled) {
    audio.idled = false;
    audio.resuming = true;
    audio.context.resume().then(function() { audio.resuming = false; });
  }
  if (!buffer || (audio.context.state !== 'running' && !audio.resuming)) return 0;
  clearTimeout(audio.idleTimer);
  var node = audio.context.createBufferSource();
  node.buffer = buffer;
  node.loop = !!looping;
  node.playbackRate.value = rate;
  node.connect(audio.context.destination);
  var playing = {node: node, started: audio.context.currentTime - offset / rate, rate: rate};
  node.onended = function() {
    if (audio.sources[player] === playing) delete audio.sources[player];
    if (Object.keys(audio.sources).length === 0) audio.idleSoon();
  };
  audio.sources[player] = playing;
  node.start(0, offset);
  if (Module['onSoundStarted']) Module['onSoundStarted'](id);
  return 1;
});

EM_JS(void, webAudioStop, (int player), {
  var audio = Module['tabloAudio'];
  var playing = audio && audio.sources[player];
  if (playing) {
    delete audio.sources[player];
    playing.node.onended = null;
    playing.node.stop();
  }
});

// Seconds of the buffer played so far by `player`, or -1 when it plays nothing.
EM_JS(double, webAudioPlayed, (int player), {
  var audio = Module['tabloAudio'];
  var playing = audio && audio.sources[player];
  if (!playing) return -1;
  var seconds = (audio.context.currentTime - playing.started) * playing.rate;
  var length = playing.node.buffer.duration;
  return playing.node.loop ? seconds % length : Math.min(seconds, length);
});
// clang-format on

// The samples a buffer and its duplicates share.
struct SharedSamples {
  std::vector<uint8_t> bytes;
  int32_t audioId = 0;  // the AudioBuffer made at the last unlock, 0 before
  bool locked = false;
  ~SharedSamples() {
    if (audioId != 0) {
      webAudioForget(audioId);
    }
  }
};

struct SoundDevice {
  bool cooperating = false;
};

struct SoundBuffer {
  SoundDevice* device = nullptr;
  bool primary = false;
  BufferSettings settings;
  WaveFormat format{};
  std::shared_ptr<SharedSamples> samples;
  int32_t player = 0;  // names its source node in the page
  uint32_t position = 0;
  bool looping = false;
};

namespace {

int32_t nextPlayer = 1;

bool isPlayable(const SoundBuffer* buffer) {
  return buffer != nullptr && buffer->device != nullptr && !buffer->primary;
}

BufferSettings* playableSettings(SoundBuffer* buffer) {
  return isPlayable(buffer) ? &buffer->settings : nullptr;
}

SoundBuffer* newBuffer(SoundDevice* device) {
  auto* buffer = new (std::nothrow) SoundBuffer;
  if (buffer != nullptr) {
    buffer->device = device;
    buffer->player = nextPlayer++;
  }
  return buffer;
}

double playRate(const SoundBuffer& buffer) {
  return double(buffer.settings.frequency) / double(buffer.format.samplesPerSec);
}

// The byte the page's source has reached; the kept position when it plays nothing.
uint32_t playedBytes(const SoundBuffer& buffer) {
  double seconds = webAudioPlayed(buffer.player);
  if (seconds < 0) {
    return buffer.position;
  }
  uint32_t frame = frameBytes(buffer.format);
  auto frames = static_cast<uint32_t>(seconds * buffer.format.samplesPerSec);
  return std::min(frames * frame, uint32_t(buffer.samples->bytes.size()));
}

int32_t createSoundDevice(SoundDevice** device) {
  if (device == nullptr) {
    return soundErrorInvalidParam;
  }
  if (webAudioOpen() == 0) {
    return soundErrorNoDevice;
  }
  *device = new SoundDevice;
  return soundOk;
}

int32_t setCooperation(SoundDevice* device, void* /*window*/) {
  if (device == nullptr) {
    return soundErrorInvalidParam;
  }
  device->cooperating = true;
  return soundOk;
}

int32_t createSoundBuffer(SoundDevice* device, const BufferDescription& description,
                          SoundBuffer** buffer) {
  bool primary = (description.flags & bufferPrimary) != 0;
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
    created->settings.frequency = created->format.samplesPerSec;
    created->samples = std::make_shared<SharedSamples>();
    created->samples->bytes.assign(description.bytes, 0);
  }
  *buffer = created;
  return soundOk;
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
  created->format = source->format;
  created->settings.frequency = source->format.samplesPerSec;
  created->samples = source->samples;
  *copy = created;
  return soundOk;
}

void releaseSoundDevice(SoundDevice* device) {
  if (device == nullptr) {
    return;
  }
  delete device;
}

int32_t setOutputFormat(SoundBuffer* primary, const WaveFormat& format) {
  if (primary == nullptr || !primary->primary) {
    return soundErrorInvalidParam;
  }
  // The page mixes at its own rate; the format only has to be one the service takes.
  return isUsablePcm(format) ? soundOk : soundErrorBadFormat;
}

int32_t lockBuffer(SoundBuffer* buffer, uint32_t offset, uint32_t bytes, void** first,
                   uint32_t* firstBytes, void** second, uint32_t* secondBytes) {
  if (!isPlayable(buffer)) {
    return soundErrorInvalidParam;
  }
  SharedSamples& samples = *buffer->samples;
  int32_t result = lockSamples(samples.bytes.data(), uint32_t(samples.bytes.size()),
                               samples.locked || buffer->samples.use_count() > 1, offset, bytes,
                               first, firstBytes, second, secondBytes);
  if (result == soundOk) {
    samples.locked = true;
  }
  return result;
}

// The samples go to the page as one AudioBuffer; the buffer starts again from its beginning.
int32_t unlockBuffer(SoundBuffer* buffer, void* /*first*/, uint32_t /*firstBytes*/,
                     void* /*second*/, uint32_t /*secondBytes*/) {
  if (!isPlayable(buffer) || !buffer->samples->locked) {
    return soundErrorInvalidParam;
  }
  SharedSamples& samples = *buffer->samples;
  samples.locked = false;
  webAudioStop(buffer->player);
  buffer->position = 0;
  if (samples.audioId != 0) {
    webAudioForget(samples.audioId);
  }
  samples.audioId =
      webAudioBuffer(samples.bytes.data(), int(samples.bytes.size()), buffer->format.channels,
                     buffer->format.bitsPerSample, int(buffer->format.samplesPerSec));
  return samples.audioId != 0 ? soundOk : soundErrorBadFormat;
}

int32_t playBuffer(SoundBuffer* buffer, uint32_t flags) {
  if (!isPlayable(buffer)) {
    return soundErrorInvalidParam;
  }
  bool looping = (flags & playLooping) != 0;
  if (webAudioPlayed(buffer->player) >= 0 && looping == buffer->looping) {
    return soundOk;  // plays already and goes on where it is
  }
  uint32_t from = playedBytes(*buffer);
  webAudioStop(buffer->player);
  buffer->looping = looping;
  double offset = double(from / frameBytes(buffer->format)) / buffer->format.samplesPerSec;
  webAudioStart(buffer->player, buffer->samples->audioId, offset, looping ? 1 : 0,
                playRate(*buffer));
  return soundOk;
}

int32_t stopBuffer(SoundBuffer* buffer) {
  if (!isPlayable(buffer)) {
    return soundErrorInvalidParam;
  }
  buffer->position = playedBytes(*buffer);
  webAudioStop(buffer->player);
  return soundOk;
}

int32_t getBufferStatus(SoundBuffer* buffer, uint32_t* status) {
  if (!isPlayable(buffer) || status == nullptr) {
    return soundErrorInvalidParam;
  }
  bool playing = webAudioPlayed(buffer->player) >= 0;
  *status = playing ? statusPlaying | (buffer->looping ? statusLooping : 0) : 0;
  return soundOk;
}

int32_t getBufferPosition(SoundBuffer* buffer, uint32_t* playCursor, uint32_t* writeCursor) {
  if (!isPlayable(buffer)) {
    return soundErrorInvalidParam;
  }
  reportCursors(playedBytes(*buffer), playCursor, writeCursor);
  return soundOk;
}

int32_t setBufferPosition(SoundBuffer* buffer, uint32_t offset) {
  if (!isPlayable(buffer) || !isPositionInside(offset, uint32_t(buffer->samples->bytes.size()))) {
    return soundErrorInvalidParam;
  }
  bool playing = webAudioPlayed(buffer->player) >= 0;
  webAudioStop(buffer->player);
  buffer->position = offset;
  if (playing) {
    double seconds = double(offset / frameBytes(buffer->format)) / buffer->format.samplesPerSec;
    webAudioStart(buffer->player, buffer->samples->audioId, seconds, buffer->looping ? 1 : 0,
                  playRate(*buffer));
  }
  return soundOk;
}

// Volume and pan are kept as the rules take them; the game changes neither, and the page
// plays every sound at full volume in the middle.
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

// A new frequency takes effect at the next play.
int32_t setBufferFrequency(SoundBuffer* buffer, uint32_t frequency) {
  return changeFrequency(playableSettings(buffer), frequency);
}

void releaseSoundBuffer(SoundBuffer* buffer) {
  if (buffer == nullptr) {
    return;
  }
  if (buffer->samples != nullptr) {
    webAudioStop(buffer->player);
  }
  delete buffer;
}

}  // namespace

constinit const SoundOutput webSoundOutput = {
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
