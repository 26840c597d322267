// Feeds arbitrary bytes to the WAV loader as a file. Every input must load or end in one of
// the loader's messages; the sanitizers catch any read or write outside a buffer.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "game/constants.h"
#include "platform/sound_service.h"
#include "sound/device.h"

namespace {

struct ProgramEnded {};

void ignoreBox(void*, const char*, const char*) {}

void throwInsteadOfEnding(int32_t) {
  throw ProgramEnded{};
}

std::string inputPath;

void removeInputFile() {
  std::remove(inputPath.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  inputPath = "/tmp/fuzz-wave-" + std::to_string(getpid()) + ".wav";
  std::atexit(removeInputFile);
  setenv("ALSOFT_DRIVERS", "null", 0);  // no probing of the system's sound servers
  useLoopbackOutput({.enabled = true, .renderType = 0});
  setSoundErrorExit({ignoreBox, throwInsteadOfEnding});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  std::FILE* file = std::fopen(inputPath.c_str(), "wb");
  if (file == nullptr) {
    std::abort();
  }
  std::fwrite(bytes, 1, size, file);
  std::fclose(file);

  // The device stays open between inputs unless a format mismatch closed it.
  SoundModule& module = soundModule();
  try {
    if (module.soundDevice == nullptr) {
      module = SoundModule{};
      createSoundSlots();
      setSoundFormat(soundChannels, soundSamplesPerSec, soundBitsPerSample);
      openSound(nullptr);
    }
    // Three slots, so that copies are made from whatever loaded.
    if (loadSound(0, inputPath.c_str(), 3) == 0) {
      playSound(1);
    }
  } catch (const ProgramEnded&) {
  }
  for (SoundBuffer*& entry : module.soundSlots) {
    releaseSoundBuffer(entry);
    entry = nullptr;
  }
  // Only the device and its primary buffer may outlive the input.
  SoundObjectCounts left = soundObjectCounts();
  int32_t device = module.soundDevice != nullptr ? 1 : 0;
  if (left.devices != device || left.buffers != device || left.sampleData != 0 ||
      left.alSources != 0) {
    std::abort();
  }
  return 0;
}
