#include "game/playfield.h"

#include <cstdio>

#include "display/screen.h"
#include "game/bats.h"
#include "game/constants.h"
#include "game/state.h"
#include "platform/display_lost.h"
#include "platform/program_exit.h"

int32_t playfieldMode(int32_t answer, const Edition& chosen) {
  switch (answer) {
    case playfield640x480:
      return startMode;
    case playfield800x600:
      return modeFor800x600;
    case playfield1280x1024:
      return modeFor1280x1024;
    case playfieldAnswerZero:
      return chosen.zeroKeepsStartMode ? startMode : modeFor1024x768;
    default:
      return modeFor1024x768;
  }
}

namespace {

// Without any screen the game could never be seen nor be answered; a screen that goes away
// under the running game ends it the same way.
void endForLackOfDisplay() {
  std::fprintf(stderr, "%s: kein Bildschirm verfügbar (no display could be opened)\n",
               windowTitle().c_str());
  endProgram(noDisplayExitStatus);
}

}  // namespace

void openScreenOrEnd(int32_t mode) {
  onDisplayLost(endForLackOfDisplay);
  if (setScreenMode(mode, screenDepth, screenPages, fullScreenFlag, anyRefreshRate) !=
      DisplayError::None) {
    endForLackOfDisplay();
  }
}

void switchToPlayfield(const Edition& chosen) {
  int32_t mode = playfieldMode(game.playMode, chosen);
  if (mode != startMode) {
    openScreenOrEnd(mode);
  }
}

void readScreenSize() {
  ScreenInfo info = getScreenInfo();
  game.screenWidth = info.width;
  game.screenHeight = info.height;
}

void sizeTextGrid() {
  bool smallCells = game.playMode == playfield640x480 || game.playMode == playfield800x600;
  int32_t rowDivisor = smallCells ? gridRowDivisorSmall : gridRowDivisorLarge;
  setTextGrid(game.screenWidth / gridColumnDivisor, game.screenHeight / rowDivisor);
}

void placeBats() {
  game.scale = static_cast<float>(game.screenHeight / double(scaleDivisor));
  game.centreX = game.screenWidth / 2;
  placeBat(game.rightBat, game.centreX + rightBatStartOffset, game.screenHeight,
           game.centreX + rightBatInnerOffset, game.screenWidth - rightBatOuterMargin);
  placeBat(game.leftBat, game.centreX - leftBatStartOffset, game.screenHeight,
           game.centreX - leftBatInnerOffset, leftBatOuterX);
}
