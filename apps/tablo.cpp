// The older silent program: no sound, logo, title or text grid.

#include "game/constants.h"
#include "game/edition.h"
#include "game/startup.h"

namespace {

const Edition tablo = {
    .startUp = StartUpOrder::Silent,
    .windowTitle = nullptr,
    .showsLogo = false,
    .setsTextGrid = false,
    .zeroKeepsStartMode = true,
    .demoPromptRow = demoPromptRowSilent,
    .batMargin = batMarginSilent,
    .sound = nullptr,
};

}  // namespace

int main() {
  runGame(tablo);
}
