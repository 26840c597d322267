#include "apps/editions.h"
#include "game/constants.h"
#include "platform/program_exit.h"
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

}  // namespace

// Constant-initialized, so that a test's copy made at start-up never sees it unset.
constinit const Edition tablo2Edition = {
    .startUp = StartUpOrder::Full,
    .windowTitle = gameWindowTitle,
    .showsLogo = true,
    .setsTextGrid = true,
    .zeroKeepsStartMode = false,
    .demoPromptRow = demoPromptRowWithSound,
    .batMargin = batMarginWithSound,
    .sound = &tablo2Sound,
};
