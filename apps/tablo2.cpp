// The program with logo, window title and sound.

#include "apps/command_line.h"
#include "game/constants.h"
#include "game/edition.h"
#include "sound/device.h"

namespace {

const SoundService tablo2Sound = {
    .createSlots = createSoundSlots,
    .setFormat = setSoundFormat,
    .open = openSound,
    .load = loadSound,
    .play = playSound,
    .playIfIdle = playSoundIfIdle,
    .close = closeSound,
};

const Edition tablo2 = {
    .startUp = StartUpOrder::Full,
    .windowTitle = gameWindowTitle,
    .showsLogo = true,
    .setsTextGrid = true,
    .zeroKeepsStartMode = false,
    .demoPromptRow = demoPromptRowWithSound,
    .batMargin = batMarginWithSound,
    .sound = &tablo2Sound,
};

}  // namespace

int main(int argc, char** argv) {
  runProgram(tablo2, argc, argv);
}
