#include "game/point_cycle.h"

#include <string>

#include "display/draw.h"
#include "display/image.h"
#include "display/screen.h"
#include "display/text.h"
#include "game/ball.h"
#include "game/bats.h"
#include "game/constants.h"
#include "game/edition.h"
#include "input/input.h"

namespace {

void playSound(int32_t slot) {
  if (edition().sound) {
    edition().sound->play(slot);
  }
}

// The logo once more, then the demo/game question on the playfield screen; the answer
// replaces the playfield answer in playMode for the rest of the run.
void askDemoOrGame() {
  if (edition().showsLogo && game.logoImage) {
    putImage(static_cast<float>(game.centreX - openingLogoOffsetX), logoY, game.logoImage);
  }
  setTextCursor(edition().demoPromptRow, game.centreX / textColumnWidth - demoPromptColumnOffset);
  game.playMode = inputInteger(demoPrompt, true);
  allowPause(game.playMode != demoPlayMode);
  clearScreen();
}

void announcePoint(PointKind kind) {
  if (kind == PointKind::RightScored) {
    playSound(rightWinsSoundSlot);
  } else if (kind == PointKind::LeftScored) {
    playSound(leftWinsSoundSlot);
  }
}

void countPoint(PointKind kind) {
  if (kind == PointKind::RightScored) {
    addScore(game.rightBat, pointsPerWonPoint);
  } else if (kind == PointKind::LeftScored) {
    addScore(game.leftBat, pointsPerWonPoint);
  }
}

// One pass per frame until both bats are home. Returns false when Escape was held, which
// cuts the cycle short with the bats where that pass left them.
bool walkBatsHome() {
  int32_t moved = 0;
  do {
    sleepMs(framePauseMs);
    const int32_t leftMoved = returnBatHome(game.leftBat);
    const int32_t rightMoved = returnBatHome(game.rightBat);
    waitRetrace();
    if (isKeyDown(scanEscape)) {
      return false;
    }
    moved = leftMoved | rightMoved;
  } while (moved == 1);
  return true;
}

void soundServe(PointKind kind) {
  playSound(kind == PointKind::RightScored ? rightBatSoundSlot : leftBatSoundSlot);
}

}  // namespace

void pointCycle(PointKind kind) {
  if (kind == PointKind::Opening) {
    askDemoOrGame();
  }
  announcePoint(kind);
  countPoint(kind);
  showScore();
  serveBall(game.ball, kind);
  if (!walkBatsHome()) {
    return;
  }
  sleepMs(servePauseMs, SleepKind::Uninterruptible);
  soundServe(kind);
}

void showScore() {
  setTextCursor(scoreRow, game.centreX / textColumnWidth - scoreColumnOffset);
  const std::string score =
      intToText(batScore(game.leftBat)) + scoreGap + intToText(batScore(game.rightBat));
  printText(score, true);
  const auto x = static_cast<float>(game.centreX);
  drawLine(x, 0, x, static_cast<float>(game.screenHeight - 1), centreLineColour, LineShape::Line,
           centreLineStyle);
}
