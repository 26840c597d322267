// Feeds arbitrary bytes to the WAV loader, read from memory, on a platform whose sound output
// is held in memory (memory_sound_output.cpp): the real RIFF reader, loader and slots, but no sound
// card, no file and no allocation by the size a file claims. Every input must load or end
// the program with one of the loader's messages, having released what the design says by
// the time the box shows; the sanitizers, and the untouchable page behind the locked
// samples, catch any read or write outside a buffer.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "game/constants.h"
#include "platform/platform.h"
#include "sound/device.h"
#include "sound/riff_file.h"
#include "tests/sound/memory_sound_output.h"

namespace {

constexpr const char* inputName = "fuzz.wav";

struct ProgramEnded {};

struct ShownBox {
  std::string text;
  MemoryObjectCounts objects;  // alive when the box showed
};
ShownBox box;

void recordBox(void*, const char* text, const char*) {
  box.text = text;
  box.objects = memoryObjectCounts();
}

void throwInsteadOfEnding(int32_t) {
  throw ProgramEnded{};
}

std::string boxText(const std::string& message) {
  return "Fehler \n\n" + message + ".";
}

// A format mismatch closes everything before the box; a refused buffer releases nothing.
bool endedAsDesigned() {
  const std::string name = inputName;
  for (const char* mismatch :
       {" hat kein PCM-Format!", " Channels?", " Samplingrate?", " Bits / Sample?"}) {
    if (box.text == boxText(name + mismatch)) {
      return box.objects.devices == 0 && box.objects.buffers == 0 &&
             soundModule().soundDevice == nullptr;
    }
  }
  if (box.text == boxText("kann Soundpuffer nicht erzeugen")) {
    return box.objects.devices == 1 && soundModule().soundDevice != nullptr;
  }
  return false;
}

void openGameDevice() {
  SoundModule& module = soundModule();
  module = SoundModule{};
  createSoundSlots();
  setSoundFormat(soundChannels, soundSamplesPerSec, soundBitsPerSample);
  openSound(nullptr);
}

// The platform without a display, with the sound output in memory.
const Platform& memorySoundPlatform() {
  static const Platform chosen = [] {
    Platform memory = platformWithoutDisplay;
    memory.sound = &memorySoundOutput;
    return memory;
  }();
  return chosen;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  usePlatform(memorySoundPlatform());
  setSoundErrorExit({recordBox, throwInsteadOfEnding});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  SoundModule& module = soundModule();
  box = ShownBox{};
  bool ended = false;
  try {
    if (module.soundDevice == nullptr) {  // a format mismatch closed it
      openGameDevice();
    }
    // Three slots, so that copies are made from whatever loaded, and the game's plays.
    if (loadSoundFrom(0, openRiffMemory(bytes, size), inputName, 3) == 0) {
      playSound(1);
      playSoundIfIdle(0, 3);
    }
  } catch (const ProgramEnded&) {
    ended = true;
  }
  if (ended && !endedAsDesigned()) {
    std::abort();
  }
  for (SoundBuffer*& entry : module.soundSlots) {
    memorySoundOutput.releaseSoundBuffer(entry);
    entry = nullptr;
  }
  // Only the device and its primary buffer may outlive the input.
  MemoryObjectCounts left = memoryObjectCounts();
  int32_t device = module.soundDevice != nullptr ? 1 : 0;
  if (left.devices != device || left.buffers != device || left.sampleData != 0 ||
      left.sources != 0) {
    std::abort();
  }
  return 0;
}
