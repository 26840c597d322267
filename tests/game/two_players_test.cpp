// Two players on one keyboard: which key moves which bat which way, the limits, and that the
// computer keeps the right bat in one-player play and in the demo.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "game/bats.h"
#include "game/constants.h"
#include "input/input.h"
#include "tests/game/play_fixture.h"

namespace {

// Set-1 scan codes of the left player's keys.
constexpr int32_t keyW = 0x11;
constexpr int32_t keyA = 0x1E;
constexpr int32_t keyS = 0x1F;
constexpr int32_t keyD = 0x20;

struct Position {
  float x;
  float y;
};

struct PlayersCase {
  const char* what;
  bool twoPlayers;
  int32_t playMode;
  std::vector<int32_t> held;
  Position left;   // after one frame, from (100, 200)
  Position right;  // after one frame, from (500, 200)
};

// Failure messages name the case instead of dumping its bytes.
void PrintTo(const PlayersCase& c, std::ostream* out) {
  *out << c.what;
}

class TwoPlayersTest : public PlayTest, public ::testing::WithParamInterface<PlayersCase> {};

// 640 x 480, scale 2.4. The ball at (470, 400) is one the computer's right bat chases (one
// pixel left, one step down); the demo's left bat goes home from it (2 pixels left).
TEST_P(TwoPlayersTest, KeysMoveTheirBat) {
  const PlayersCase& c = GetParam();
  setTwoPlayers(c.twoPlayers);
  game.playMode = c.playMode;
  game.leftBat.x = 100;
  game.leftBat.y = 200;
  game.rightBat.x = 500;
  game.rightBat.y = 200;
  game.ball.x = 470;
  game.ball.y = 400;
  for (int32_t scan : c.held) {
    holdKey(scan, true);
  }
  updateLeftBat();
  updateRightBat();
  EXPECT_FLOAT_EQ(game.leftBat.x, c.left.x) << c.what;
  EXPECT_FLOAT_EQ(game.leftBat.y, c.left.y) << c.what;
  EXPECT_FLOAT_EQ(game.rightBat.x, c.right.x) << c.what;
  EXPECT_FLOAT_EQ(game.rightBat.y, c.right.y) << c.what;
}

constexpr Position leftStill{100, 200};
constexpr Position rightStill{500, 200};
constexpr Position rightByComputer{499, 202.4f};

INSTANTIATE_TEST_SUITE_P(
    Keys, TwoPlayersTest,
    ::testing::Values(
        PlayersCase{
            "nothing held: the computer leaves the right bat", true, 1, {}, leftStill, rightStill},
        PlayersCase{"W: left up by scale", true, 1, {keyW}, {100, 197.6f}, rightStill},
        PlayersCase{"S: left down by scale", true, 1, {keyS}, {100, 202.4f}, rightStill},
        PlayersCase{"A: left back by scale", true, 1, {keyA}, {97.6f, 200}, rightStill},
        PlayersCase{"D: left forward by 2", true, 1, {keyD}, {102, 200}, rightStill},
        PlayersCase{"Up: right up by scale", true, 1, {scanUp}, leftStill, {500, 197.6f}},
        PlayersCase{"Down: right down by scale", true, 1, {scanDown}, leftStill, {500, 202.4f}},
        PlayersCase{"Left: right forward by 2", true, 1, {scanLeft}, leftStill, {498, 200}},
        PlayersCase{"Right: right back by scale", true, 1, {scanRight}, leftStill, {502.4f, 200}},
        PlayersCase{"Left and Right: 2 - scale back",
                    true,
                    1,
                    {scanLeft, scanRight},
                    leftStill,
                    {500.4f, 200}},
        PlayersCase{"W and Up together", true, 1, {keyW, scanUp}, {100, 197.6f}, {500, 197.6f}},
        PlayersCase{"D and Left: both forward", true, 1, {keyD, scanLeft}, {102, 200}, {498, 200}},
        PlayersCase{"Escape moves nothing", true, 1, {scanEscape}, leftStill, rightStill},
        PlayersCase{"one player: W does nothing", false, 1, {keyW}, leftStill, rightByComputer},
        PlayersCase{"one player: Up steers the left bat",
                    false,
                    1,
                    {scanUp},
                    {100, 197.6f},
                    rightByComputer},
        PlayersCase{"one player: Left steers the left bat",
                    false,
                    1,
                    {scanLeft},
                    {97.6f, 200},
                    rightByComputer},
        PlayersCase{"demo with two players: the computer plays both",
                    true,
                    demoPlayMode,
                    {keyW, scanUp},
                    {98, 200},
                    rightByComputer}));

struct LimitCase {
  const char* what;
  bool silent;
  BatSide side;
  Position from;
  std::vector<int32_t> held;
  Position after;
};

// Failure messages name the case instead of dumping its bytes.
void PrintTo(const LimitCase& c, std::ostream* out) {
  *out << c.what;
}

class TwoPlayersLimitTest : public PlayTest, public ::testing::WithParamInterface<LimitCase> {};

// On 640 x 480 the right bat's x stays in [380, 620], the left bat's in [10, 250]; y in
// [10, 390] in the full program and [5, 395] in the silent one.
TEST_P(TwoPlayersLimitTest, ClampedLikeTheComputersBat) {
  const LimitCase& c = GetParam();
  if (c.silent) {
    setEdition(silentEdition);
  }
  setTwoPlayers(true);
  game.playMode = 1;
  Bat& bat = c.side == BatSide::Left ? game.leftBat : game.rightBat;
  bat.x = c.from.x;
  bat.y = c.from.y;
  for (int32_t scan : c.held) {
    holdKey(scan, true);
  }
  if (c.side == BatSide::Left) {
    updateLeftBat();
  } else {
    updateRightBat();
  }
  EXPECT_EQ(bat.x, c.after.x) << c.what;
  EXPECT_EQ(bat.y, c.after.y) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Limits, TwoPlayersLimitTest,
                         ::testing::Values(LimitCase{"right: back and up past the corner",
                                                     false,
                                                     BatSide::Right,
                                                     {619, 11},
                                                     {scanRight, scanUp},
                                                     {620, 10}},
                                           LimitCase{"right: forward and down past the corner",
                                                     false,
                                                     BatSide::Right,
                                                     {381, 389},
                                                     {scanLeft, scanDown},
                                                     {380, 390}},
                                           LimitCase{"right: on the limit stays",
                                                     false,
                                                     BatSide::Right,
                                                     {380, 10},
                                                     {scanLeft, scanUp},
                                                     {380, 10}},
                                           LimitCase{"right, silent program: margin 5",
                                                     true,
                                                     BatSide::Right,
                                                     {500, 6},
                                                     {scanUp},
                                                     {500, 5}},
                                           LimitCase{"right, silent program: bottom 395",
                                                     true,
                                                     BatSide::Right,
                                                     {500, 394},
                                                     {scanDown},
                                                     {500, 395}},
                                           LimitCase{"left: back and up past the corner",
                                                     false,
                                                     BatSide::Left,
                                                     {11, 11},
                                                     {keyA, keyW},
                                                     {10, 10}},
                                           LimitCase{"left: forward and down past the corner",
                                                     false,
                                                     BatSide::Left,
                                                     {249, 389},
                                                     {keyD, keyS},
                                                     {250, 390}}));

}  // namespace
