#include "apps/editions.h"
#include "game/constants.h"
#include "sound/device.h"

namespace {

constinit const SoundService tablo2Sound = {
    .createSlots = createSoundSlots,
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
    .desktopName = "org.example.tablo2",
    .showsLogo = true,
    .setsTextGrid = true,
    .zeroKeepsStartMode = false,
    .demoPromptRow = demoPromptRowWithSound,
    .batMargin = batMarginWithSound,
    .sound = &tablo2Sound,
};
