#include "game/closing.h"

#include "display/draw.h"
#include "display/screen.h"
#include "display/text.h"
#include "game/constants.h"
#include "game/state.h"
#include "input/input.h"

void closingSequence() {
  setTextCursor(game.screenHeight / closingRowDivisor + closingRowOffset,
                game.centreX / textColumnWidth - closingColumnOffset);
  printText(closingText, true);
  sleepMs(closingTextPauseMs, SleepKind::Uninterruptible);

  // Outline i runs through every pixel whose distance from the nearest edge is i, so the
  // last one, screenHeight div 2, leaves the whole screen black.
  const int32_t last = game.screenHeight / closingLastOutlineDivisor;
  for (int32_t i = 0; i <= last; ++i) {
    if (i == last - closingExtraPauseLead) {
      sleepMs(closingExtraPauseMs, SleepKind::Uninterruptible);
    }
    drawLine(static_cast<float>(i), static_cast<float>(i), static_cast<float>(game.screenWidth - i),
             static_cast<float>(game.screenHeight - i), closingColour, LineShape::Box, solidStyle);
    waitRetrace();
  }
  sleepMs(closingFinalPauseMs, SleepKind::Uninterruptible);
}
