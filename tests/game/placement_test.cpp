#include <gtest/gtest.h>

#include <cstdint>

#include "display/screen.h"
#include "game/constants.h"
#include "game/playfield.h"
#include "tests/game/play_fixture.h"

namespace {

struct PlayfieldCase {
  const Edition* edition;
  int32_t answer;
  int32_t width;
  int32_t height;
  int32_t columns;  // of the text grid
  int32_t rows;
  int32_t cellHeight;
  int32_t centreX;
  float scale;
  int32_t rightOuter;
  int32_t rightInner;
  int32_t leftInner;
  int32_t homeY;
};

// Every answer of both programs: the screen it opens, the text grid, and the geometry that
// follows: both bats stand on the bottom edge beside the centre line, homes half-way up.
const PlayfieldCase playfieldCases[] = {
    {&fullEdition, 1, 640, 480, 80, 34, 14, 320, 2.4f, 620, 380, 250, 200},
    {&fullEdition, 2, 800, 600, 100, 42, 14, 400, 3.0f, 780, 460, 330, 260},
    {&fullEdition, 3, 1024, 768, 128, 48, 16, 512, 3.84f, 1004, 572, 442, 344},
    {&fullEdition, 4, 1280, 1024, 160, 64, 16, 640, 5.12f, 1260, 700, 570, 472},
    {&fullEdition, 0, 1024, 768, 128, 48, 16, 512, 3.84f, 1004, 572, 442, 344},
    {&fullEdition, -1, 1024, 768, 128, 48, 16, 512, 3.84f, 1004, 572, 442, 344},
    {&fullEdition, 17, 1024, 768, 128, 48, 16, 512, 3.84f, 1004, 572, 442, 344},
    {&silentEdition, 1, 640, 480, 80, 30, 16, 320, 2.4f, 620, 380, 250, 200},
    {&silentEdition, 0, 640, 480, 80, 30, 16, 320, 2.4f, 620, 380, 250, 200},
    {&silentEdition, 2, 800, 600, 100, 37, 16, 400, 3.0f, 780, 460, 330, 260},
    {&silentEdition, 3, 1024, 768, 128, 48, 16, 512, 3.84f, 1004, 572, 442, 344},
    {&silentEdition, 4, 1280, 1024, 160, 64, 16, 640, 5.12f, 1260, 700, 570, 472},
    {&silentEdition, -7, 1024, 768, 128, 48, 16, 512, 3.84f, 1004, 572, 442, 344},
};

TEST_F(PlayTest, EveryAnswerOpensItsPlayfieldAndPlacesTheBats) {
  for (const PlayfieldCase& c : playfieldCases) {
    SCOPED_TRACE(testing::Message()
                 << (c.edition == &fullEdition ? "full" : "silent") << " answer " << c.answer);
    setEdition(*c.edition);
    game = GameState{};
    openPlayfieldByAnswer(c.answer);
    const ScreenContext& s = *currentScreen();
    EXPECT_EQ(game.screenWidth, c.width);
    EXPECT_EQ(game.screenHeight, c.height);
    EXPECT_EQ(s.textColumns, c.columns);
    EXPECT_EQ(s.textRows, c.rows);
    EXPECT_EQ(s.cellHeight, c.cellHeight);
    EXPECT_EQ(game.centreX, c.centreX);
    EXPECT_EQ(game.scale, c.scale);

    EXPECT_EQ(game.rightBat.x, c.centreX + 40);
    EXPECT_EQ(game.rightBat.y, c.height - 80);
    EXPECT_EQ(game.rightBat.outerX, c.rightOuter);
    EXPECT_EQ(game.rightBat.innerX, c.rightInner);
    EXPECT_EQ(game.rightBat.homeY, c.homeY);

    EXPECT_EQ(game.leftBat.x, c.centreX - 40);
    EXPECT_EQ(game.leftBat.y, c.height - 80);
    EXPECT_EQ(game.leftBat.outerX, 10);
    EXPECT_EQ(game.leftBat.innerX, c.leftInner);
    EXPECT_EQ(game.leftBat.homeY, c.homeY);

    for (const Bat* bat : {&game.leftBat, &game.rightBat}) {
      EXPECT_EQ(bat->width, 10);
      EXPECT_EQ(bat->height, 80);
      EXPECT_EQ(bat->colour, 0xFF0000u);
      EXPECT_EQ(bat->score, 0);
    }
  }
}

TEST(Playfield, AnswerToMode) {
  struct Case {
    int32_t answer;
    int32_t full;
    int32_t silent;
  };
  const Case cases[] = {{1, 18, 18},         {2, 19, 19},        {3, 20, 20}, {4, 21, 21},
                        {0, 20, 18},         {-1, 20, 20},       {5, 20, 20}, {17, 20, 20},
                        {INT32_MAX, 20, 20}, {INT32_MIN, 20, 20}};
  for (const Case& c : cases) {
    EXPECT_EQ(playfieldMode(c.answer, fullEdition), c.full) << c.answer;
    EXPECT_EQ(playfieldMode(c.answer, silentEdition), c.silent) << c.answer;
  }
}

}  // namespace
