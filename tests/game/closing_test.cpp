#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "display/screen.h"
#include "game/closing.h"
#include "game/constants.h"
#include "tests/display/test_platform.h"
#include "tests/game/design_values.h"
#include "tests/game/play_fixture.h"

namespace {

// What the screen showed during the pause after the word.
struct WordView {
  bool seen = false;
  std::string text;
  bool yellowInItsCells = false;
};
WordView wordView;
int32_t wordRow = 0;
int32_t wordColumn = 0;

void lookAtTheWord(int32_t ms) {
  if (ms != design::closingTextPauseMs || wordView.seen) {
    return;
  }
  wordView.seen = true;
  wordView.text = textAt(wordRow, wordColumn, 13);
  const ScreenContext& screen = *currentScreen();
  const int32_t top = (wordRow - 1) * screen.cellHeight;
  const int32_t left = (wordColumn - 1) * design::textColumnWidth;
  for (int32_t y = top; y < top + screen.cellHeight; ++y) {
    for (int32_t x = left; x < left + 13 * design::textColumnWidth; ++x) {
      wordView.yellowInItsCells |= pixelAt(x, y) == design::yellow;
    }
  }
}

struct ClosingCase {
  Playfield field;
  int32_t row;
  int32_t column;
  int64_t outlines;
};

// Failure messages name the case instead of dumping its bytes.
void PrintTo(const ClosingCase& c, std::ostream* out) {
  *out << "playfield " << c.field.answer;
}

class ClosingTest : public PlayTest, public ::testing::WithParamInterface<ClosingCase> {
 protected:
  void SetUp() override {
    PlayTest::SetUp();
    wordView = {};
  }
};

TEST_P(ClosingTest, WordThenOutlinesUntilTheScreenIsBlack) {
  const ClosingCase& c = GetParam();
  openPlayfield(c.field);
  wordRow = c.row;
  wordColumn = c.column;
  setPauseHook(lookAtTheWord);
  const int64_t retracesBefore = testRetraces();
  closingSequence();

  EXPECT_TRUE(wordView.seen);
  EXPECT_EQ(wordView.text, "E N D E . . .");
  EXPECT_TRUE(wordView.yellowInItsCells);

  EXPECT_EQ(testRetraces() - retracesBefore, c.outlines);
  std::vector<int32_t> pauses;
  std::vector<int64_t> outlinesBeforePause;
  for (const PlayEvent& event : playEvents) {
    ASSERT_EQ(event.kind, PlayEvent::Kind::Sleep);
    pauses.push_back(event.value);
    outlinesBeforePause.push_back(event.retraces - retracesBefore);
  }
  EXPECT_EQ(pauses, (std::vector<int32_t>{design::closingTextPauseMs, design::closingExtraPauseMs,
                                          design::closingFinalPauseMs}));
  // The extra pause comes before outline i = last - 1, that is after outlines 0 .. last - 2.
  const int64_t last = c.outlines - 1;
  EXPECT_EQ(outlinesBeforePause, (std::vector<int64_t>{0, last - 1, c.outlines}));

  EXPECT_EQ(countPixels(0), int64_t{c.field.width} * c.field.height) << "all black";
}

INSTANTIATE_TEST_SUITE_P(Playfields, ClosingTest,
                         ::testing::Values(ClosingCase{playfield640, 16, 30, 241},
                                           ClosingCase{playfield800, 19, 40, 301},
                                           ClosingCase{playfield1024, 25, 54, 385},
                                           ClosingCase{playfield1280, 33, 70, 513}));

// Just before the extra pause only a strip three pixels high is left in the middle.
TEST_F(PlayTest, ClosingPausesWhenAThreePixelStripIsLeft) {
  struct Strip {
    int64_t rowsNotBlack = -1;
  };
  static Strip strip;
  strip = {};
  setPauseHook([](int32_t ms) {
    if (ms != design::closingExtraPauseMs || strip.rowsNotBlack >= 0) {
      return;
    }
    strip.rowsNotBlack = 0;
    for (int32_t y = 0; y < game.screenHeight; ++y) {
      strip.rowsNotBlack += pixelAt(game.centreX, y) != 0;
    }
  });
  closingSequence();
  EXPECT_EQ(strip.rowsNotBlack, 3);
}

}  // namespace
