// The older silent program: no sound, logo, title or text grid.

#include "apps/command_line.h"
#include "game/constants.h"
#include "game/edition.h"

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

int main(int argc, char** argv) {
  runProgram(tablo, argc, argv);
}
