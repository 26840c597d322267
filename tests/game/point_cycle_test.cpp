#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "display/draw.h"
#include "display/image.h"
#include "display/screen.h"
#include "display/text.h"
#include "game/ball.h"
#include "game/constants.h"
#include "game/point_cycle.h"
#include "input/input.h"
#include "tests/display/test_platform.h"
#include "tests/game/design_values.h"
#include "tests/game/play_fixture.h"

namespace {

constexpr int32_t editorKeyWait = -1;  // the line editor sleeps until a key comes
constexpr uint32_t logoPixel = 0x123456;

// What the screen showed while the demo/game question waited for its answer.
struct PromptView {
  int32_t polls = 0;
  std::string promptAt25;
  std::string promptAt20;
  uint32_t logoCorner = 0;  // pixel at (centreX - 200, 20)
};
PromptView promptView;
std::string answer;

void answerWhenAsked(int32_t ms) {
  if (ms != editorKeyWait || promptView.polls++ > 0) {
    return;
  }
  promptView.promptAt25 = textAt(25, 30, 22);
  promptView.promptAt20 = textAt(20, 30, 22);
  promptView.logoCorner = pixelAt(game.centreX - 200, 20);
  typeKeys(answer);
}

// The score line as it stood at the first pause of the walk home.
std::string scoreAtFirstPause;
void lookAtScoreOnce(int32_t ms) {
  if (ms == design::framePauseMs && scoreAtFirstPause.empty()) {
    scoreAtFirstPause = textAt(design::scoreRow, 38, 6);
  }
}

class PointCycleTest : public PlayTest {
 protected:
  void SetUp() override {
    PlayTest::SetUp();
    promptView = {};
    answer = "1\r";
    scoreAtFirstPause.clear();
  }
  void TearDown() override {
    if (game.logoImage) {
      destroyImage(game.logoImage);
    }
    PlayTest::TearDown();
  }
  static void giveLogo() {
    game.logoImage = createImage(logoWidth, logoHeight);
    ASSERT_NE(game.logoImage, nullptr);
    std::fill(game.logoImage->pixels.begin(), game.logoImage->pixels.end(), logoPixel);
  }
};

std::vector<int32_t> repeated(int32_t value, size_t count, std::vector<int32_t> then = {}) {
  std::vector<int32_t> values(count, value);
  values.insert(values.end(), then.begin(), then.end());
  return values;
}

TEST_F(PointCycleTest, OpeningAsksThenWalksTheBatsHomeIn271Passes) {
  giveLogo();
  setPauseHook(answerWhenAsked);
  const int64_t retracesBefore = testRetraces();
  pointCycle(PointKind::Opening);

  EXPECT_EQ(promptView.logoCorner, logoPixel);
  EXPECT_EQ(promptView.promptAt25, "0 = Demo, 1 = Spiel ? ");
  EXPECT_EQ(game.playMode, 1);
  EXPECT_EQ(testRetraces() - retracesBefore, 271);

  std::vector<int32_t> sleeps = sleepsLogged();
  std::erase(sleeps, editorKeyWait);
  EXPECT_EQ(sleeps, repeated(design::framePauseMs, 271, {design::servePauseMs}));

  EXPECT_EQ(game.leftBat.x, 10);
  EXPECT_EQ(game.leftBat.y, 200);
  EXPECT_EQ(game.rightBat.x, 620);
  EXPECT_EQ(game.rightBat.y, 200);
  EXPECT_EQ(game.leftBat.score, 0);
  EXPECT_EQ(game.rightBat.score, 0);
  EXPECT_EQ(game.ball.x, 34);
  EXPECT_EQ(game.ball.y, 240);
  EXPECT_EQ(game.ball.vx, 3.2f);

  const std::vector<PlayEvent> sounds = soundsLogged();
  ASSERT_EQ(sounds.size(), 1u);
  EXPECT_EQ(sounds[0].kind, PlayEvent::Kind::Play);
  EXPECT_EQ(sounds[0].value, design::leftStrokeSlot);
  EXPECT_EQ(playEvents.back().kind, PlayEvent::Kind::Play) << "the serve sounds last";

  EXPECT_EQ(pixelAt(game.centreX - 200, 20), design::darkGreen) << "the logo was cleared";
  EXPECT_EQ(textAt(1, 38, 6), "0    0");
  EXPECT_EQ(pixelAt(34, 240), design::darkGreen) << "the served ball is not drawn yet";
}

struct AnswerCase {
  const char* typed;
  int32_t playMode;
};

// Failure messages name the case instead of dumping its bytes.
void PrintTo(const AnswerCase& c, std::ostream* out) {
  *out << "typed " << ::testing::PrintToString(std::string(c.typed));
}

class DemoAnswerTest : public PointCycleTest, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(DemoAnswerTest, TheAnswerBecomesThePlayMode) {
  game.playMode = 4;  // the playfield answer it replaces
  answer = GetParam().typed;
  setPauseHook(answerWhenAsked);
  pointCycle(PointKind::Opening);
  EXPECT_EQ(game.playMode, GetParam().playMode);
}

INSTANTIATE_TEST_SUITE_P(Answers, DemoAnswerTest,
                         ::testing::Values(AnswerCase{"0\r", 0}, AnswerCase{"1\r", 1},
                                           AnswerCase{"7\r", 7}, AnswerCase{"Demo\r", 0},
                                           AnswerCase{"\r", 0}));

TEST_F(PointCycleTest, TheSilentOpeningAsksAtRow20WithoutLogoOrSound) {
  setEdition(silentEdition);
  openPlayfield(playfield640);
  giveLogo();  // even a loaded image is not shown
  setPauseHook(answerWhenAsked);
  pointCycle(PointKind::Opening);
  EXPECT_EQ(promptView.promptAt20, "0 = Demo, 1 = Spiel ? ");
  EXPECT_NE(promptView.logoCorner, logoPixel);
  EXPECT_TRUE(soundsLogged().empty());
  EXPECT_EQ(game.playMode, 1);
}

struct PointCase {
  PointKind kind;
  int32_t announceSlot;
  int32_t leftScore;
  int32_t rightScore;
  float serveX;
  float serveVx;
  int32_t serveSlot;
  const char* score;
};

// Failure messages name the case instead of dumping its bytes.
void PrintTo(const PointCase& c, std::ostream* out) {
  *out << "kind " << int(c.kind) << ", score " << c.score;
}

class PointStepsTest : public PointCycleTest, public ::testing::WithParamInterface<PointCase> {};

// Sound at once, score, score display, serve, walk home, one still second, serve sound.
TEST_P(PointStepsTest, StepsRunInOrder) {
  const PointCase& c = GetParam();
  batsHome();
  game.rightBat.x = 600;  // 20 steps from home, and the pass that finds it there
  game.rightBat.y = 190;
  setPauseHook(lookAtScoreOnce);
  const int64_t retracesBefore = testRetraces();
  pointCycle(c.kind);

  ASSERT_EQ(playEvents.size(), 1u + 21u + 1u + 1u);
  const PlayEvent& announce = playEvents.front();
  EXPECT_EQ(announce.kind, PlayEvent::Kind::Play);
  EXPECT_EQ(announce.value, c.announceSlot);
  EXPECT_EQ(announce.state.leftBat.score + announce.state.rightBat.score, 0)
      << "the sound comes before the score";

  const PlayEvent& firstPass = playEvents[1];
  EXPECT_EQ(firstPass.kind, PlayEvent::Kind::Sleep);
  EXPECT_EQ(firstPass.value, design::framePauseMs);
  EXPECT_EQ(firstPass.state.leftBat.score, c.leftScore);
  EXPECT_EQ(firstPass.state.rightBat.score, c.rightScore);
  EXPECT_EQ(firstPass.state.ball.x, c.serveX) << "served before the walk";
  EXPECT_EQ(firstPass.state.ball.vx, c.serveVx);
  EXPECT_EQ(firstPass.state.rightBat.x, 600) << "the first step follows the first pause";
  EXPECT_EQ(scoreAtFirstPause, c.score);

  const PlayEvent& stillSecond = playEvents[22];
  EXPECT_EQ(stillSecond.kind, PlayEvent::Kind::Sleep);
  EXPECT_EQ(stillSecond.value, design::servePauseMs);
  EXPECT_EQ(stillSecond.retraces - retracesBefore, 21);
  EXPECT_EQ(stillSecond.state.rightBat.x, 620);
  EXPECT_EQ(stillSecond.state.rightBat.y, 200);

  const PlayEvent& serve = playEvents.back();
  EXPECT_EQ(serve.kind, PlayEvent::Kind::Play);
  EXPECT_EQ(serve.value, c.serveSlot);
}

INSTANTIATE_TEST_SUITE_P(Kinds, PointStepsTest,
                         ::testing::Values(PointCase{PointKind::RightScored, design::laughSlot, 0,
                                                     1, 604, -3.2f, design::rightStrokeSlot,
                                                     "0    1"},
                                           PointCase{PointKind::LeftScored, design::groanSlot, 1, 0,
                                                     34, 3.2f, design::leftStrokeSlot, "1    0"}));

TEST_F(PointCycleTest, WithBothBatsHomeTheWalkIsOnePass) {
  batsHome();
  const int64_t retracesBefore = testRetraces();
  pointCycle(PointKind::LeftScored);
  EXPECT_EQ(testRetraces() - retracesBefore, 1);
  EXPECT_EQ(sleepsLogged(), (std::vector<int32_t>{design::framePauseMs, design::servePauseMs}));
}

TEST_F(PointCycleTest, EscapeHeldCutsTheWalkWithoutPauseOrServeSound) {
  game.leftBat.x = 200;
  game.leftBat.y = 300;
  holdKey(scanEscape, true);
  const int64_t retracesBefore = testRetraces();
  pointCycle(PointKind::RightScored);

  EXPECT_EQ(testRetraces() - retracesBefore, 1);
  EXPECT_EQ(sleepsLogged(), std::vector<int32_t>{design::framePauseMs});
  const std::vector<PlayEvent> sounds = soundsLogged();
  ASSERT_EQ(sounds.size(), 1u);
  EXPECT_EQ(sounds[0].value, design::laughSlot);
  EXPECT_EQ(game.rightBat.score, 1);
  EXPECT_EQ(textAt(1, 38, 6), "0    1");
  EXPECT_EQ(game.ball.x, 604);
  EXPECT_EQ(game.leftBat.x, 199) << "the bats stay where that one pass left them";
  EXPECT_EQ(game.leftBat.y, 299);
}

TEST_F(PointCycleTest, ScoresAccumulateAcrossPoints) {
  batsHome();
  pointCycle(PointKind::LeftScored);
  pointCycle(PointKind::RightScored);
  pointCycle(PointKind::RightScored);
  EXPECT_EQ(game.leftBat.score, 1);
  EXPECT_EQ(game.rightBat.score, 2);
  EXPECT_EQ(textAt(1, 38, 6), "1    2");
}

TEST_F(PointCycleTest, TheSilentCycleRequestsNoSound) {
  setEdition(silentEdition);
  openPlayfield(playfield640);
  batsHome();
  pointCycle(PointKind::RightScored);
  pointCycle(PointKind::LeftScored);
  EXPECT_TRUE(soundsLogged().empty());
  EXPECT_EQ(sleepsLogged(), (std::vector<int32_t>{design::framePauseMs, design::servePauseMs,
                                                  design::framePauseMs, design::servePauseMs}));
}

struct ScoreCase {
  Playfield field;
  int32_t left;
  int32_t right;
  int32_t column;
  const char* text;
};

// Failure messages name the case instead of dumping its bytes.
void PrintTo(const ScoreCase& c, std::ostream* out) {
  *out << "playfield " << c.field.answer << ", score " << c.left << ":" << c.right;
}

class ScoreTextTest : public PointCycleTest, public ::testing::WithParamInterface<ScoreCase> {};

TEST_P(ScoreTextTest, LeftScoreFourBlanksRightScoreFromAFixedColumn) {
  const ScoreCase& c = GetParam();
  openPlayfield(c.field);
  game.leftBat.score = c.left;
  game.rightBat.score = c.right;
  showScore();
  const std::string text = c.text;
  EXPECT_EQ(textAt(1, c.column, text.size() + 1), text + " ");
  EXPECT_EQ(textAt(1, c.column - 1, 1), " ");
}

INSTANTIATE_TEST_SUITE_P(Positions, ScoreTextTest,
                         ::testing::Values(ScoreCase{playfield640, 0, 0, 38, "0    0"},
                                           ScoreCase{playfield640, 10, 7, 38,
                                                     "10    7"},  // grows to the right
                                           ScoreCase{playfield640, 123, 4567, 38, "123    4567"},
                                           ScoreCase{playfield800, 0, 3, 48, "0    3"},
                                           ScoreCase{playfield1024, 2, 0, 62, "2    0"},
                                           ScoreCase{playfield1280, 0, 0, 78, "0    0"}));

// The text is drawn as printed, and the dashed centre line crosses it afterwards.
TEST_F(PointCycleTest, ScorePixelsAreThePrintedTextCrossedByTheDashedLine) {
  showScore();
  const ScreenContext& screen = *currentScreen();
  const int32_t cellHeight = screen.cellHeight;
  std::vector<uint32_t> shown;
  for (int32_t y = 0; y < cellHeight; ++y) {
    for (int32_t x = 0; x < game.screenWidth; ++x) {
      shown.push_back(x == game.centreX ? 0 : pixelAt(x, y));
    }
  }
  for (int32_t y = 0; y < game.screenHeight; ++y) {
    const bool dash = y % 16 < 8;
    ASSERT_EQ(pixelAt(game.centreX, y), dash ? design::white : design::darkGreen) << y;
  }

  clearScreen();
  setTextCursor(1, 38);
  printText("0    0", true);
  std::vector<uint32_t> printed;
  for (int32_t y = 0; y < cellHeight; ++y) {
    for (int32_t x = 0; x < game.screenWidth; ++x) {
      printed.push_back(x == game.centreX ? 0 : pixelAt(x, y));
    }
  }
  EXPECT_EQ(shown, printed);
  EXPECT_GT(std::count(printed.begin(), printed.end(), design::yellow), 0);
}

}  // namespace
