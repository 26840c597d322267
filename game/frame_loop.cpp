#include "game/frame_loop.h"

#include <string>

#include "display/screen.h"
#include "game/ball.h"
#include "game/bats.h"
#include "game/constants.h"
#include "game/state.h"
#include "input/input.h"
#include "record/journal.h"

void frameLoop(double endTime) {
  const std::string escape(1, char(escapeKey));
  bool over = false;
  while (!over) {
    sleepMs(framePauseMs);
    updateBall(game.ball);
    updateLeftBat();
    updateRightBat();
    waitRetrace();
    // Both halves of the test run every pass: the key is taken even when time is up.
    bool escapePressed = readKey() == escape;
    bool timeUp = timerSeconds() > endTime;
    over = escapePressed || timeUp;
    if (over) {
      noteRunEnd(escapePressed ? RunEnd::Escape : RunEnd::TimeLimit);
    }
  }
  // The closing sequence is not play: it does not pause.
  allowPause(false);
}
