#include <cerrno>
#include <cstdio>

#include "apps/editions.h"
#include "game/constants.h"
#include "platform/program_exit.h"
#include "platform/system.h"
#include "record/journal.h"
#include "sound/device.h"

namespace {

// A sound error ends the program with its box; a recording notes it as the run's end, and a
// replay of that recording ends with the same box and status.
void showAndNoteSoundError(void* owner, const char* text, const char* caption) {
  noteRunEnd(RunEnd::SoundError, text);
  defaultSoundErrorExit().showBox(owner, text, caption);
}

void replaySoundError(const std::string& message, int32_t status) {
  defaultSoundErrorExit().showBox(nullptr, message.c_str(), soundErrorCaption);
  endProgram(status);
}

void createSlotsNotingErrors() {
  setSoundErrorExit({showAndNoteSoundError, endProgram});
  onReplayedSoundError(replaySoundError);
  createSoundSlots();
}

constinit const SoundService tablo2Sound = {
    .createSlots = createSlotsNotingErrors,
    .setFormat = setSoundFormat,
    .open = openSound,
    .load = loadSound,
    .play = playSound,
    .playIfIdle = playSoundIfIdle,
    .close = closeSound,
};

// Set when the output device did not open: from then on the sound calls do nothing.
bool withoutOutput = false;

int32_t openOrGoSilent(void* window) {
  withoutOutput = openSoundIfPresent(window) == soundNoOutput;
  if (withoutOutput) {
    std::fprintf(stderr, "%s: no sound output could be opened; going on without sound\n",
                 runningProgramName());
  }
  return 0;
}

int32_t loadUnlessSilent(int32_t slot, const char* fileName, int32_t count) {
  return withoutOutput ? 0 : loadSound(slot, fileName, count);
}

int32_t playUnlessSilent(int32_t slot) {
  return withoutOutput ? 0 : playSound(slot);
}

int32_t playIfIdleUnlessSilent(int32_t firstSlot, int32_t count) {
  return withoutOutput ? 0 : playSoundIfIdle(firstSlot, count);
}

constinit const SoundService tablo2SoundOrSilence = {
    .createSlots = createSoundSlots,
    .setFormat = setSoundFormat,
    .open = openOrGoSilent,
    .load = loadUnlessSilent,
    .play = playUnlessSilent,
    .playIfIdle = playIfIdleUnlessSilent,
    .close = closeSound,
};

}  // namespace

// Constant-initialized, so that a test's copy made at start-up never sees it unset.
constinit const Edition tablo2Edition = {
    .startUp = StartUpOrder::Full,
    .windowTitle = gameWindowTitle,
    .desktopName = TABLO_APP_ID_PREFIX ".tablo2",
    .showsLogo = true,
    .setsTextGrid = true,
    .zeroKeepsStartMode = false,
    .demoPromptRow = demoPromptRowWithSound,
    .batMargin = batMarginWithSound,
    .sound = &tablo2Sound,
    .soundOrSilence = &tablo2SoundOrSilence,
};
