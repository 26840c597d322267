// The program with logo, window title and sound.

#include "game/constants.h"
#include "game/edition.h"
#include "game/startup.h"

namespace {

const Edition tablo2 = {
    .startUp = StartUpOrder::Full,
    .windowTitle = gameWindowTitle,
    .showsLogo = true,
    .setsTextGrid = true,
    .zeroKeepsStartMode = false,
    .demoPromptRow = demoPromptRowWithSound,
    .batMargin = batMarginWithSound,
    .sound = nullptr,
};

}  // namespace

int main() {
  return runGame(tablo2);
}
