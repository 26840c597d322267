// A stroke rumbles the controllers that steer the striking bat: the platform is asked in the
// frame of the stroke for the key those controllers hold, and never for the computer's bat.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "display/screen.h"
#include "game/ball.h"
#include "game/bats.h"
#include "input/input.h"
#include "tests/display/test_platform.h"
#include "tests/game/design_values.h"
#include "tests/game/play_fixture.h"

namespace {

constexpr int32_t keyW = 0x11;  // the left player's up
constexpr int32_t demoMode = 0;
constexpr int32_t gameMode = 1;
constexpr int32_t rumbleMs = 80;

enum class Struck { Left, Right };

struct RumbleCase {
  const char* what;
  int32_t playMode;
  bool twoPlayers;
  bool rumbleOn;
  Struck struck;
  std::vector<int32_t> rumbledKeys;
};

void PrintTo(const RumbleCase& c, std::ostream* out) {
  *out << c.what;
}

class RumbleTest : public PlayTest, public ::testing::WithParamInterface<RumbleCase> {
 protected:
  void SetUp() override {
    PlayTest::SetUp();
    batsHome();
  }
  void TearDown() override {
    setTwoPlayers(false);
    setRumble(true);
    PlayTest::TearDown();
  }

  // On 640 x 480 with the bats at home: the left bat at x 10, the right one at x 620, both
  // from y 200 to 280. The ball flies into the bat and is struck in the frame given.
  static void aimAt(Struck bat) {
    game.ball.x = bat == Struck::Left ? 26 : 614;
    game.ball.y = 240;
    game.ball.vx = bat == Struck::Left ? -3 : 3;
    game.ball.vy = 0;
  }
};

TEST_P(RumbleTest, AStrokeRumblesTheControllersOfThePlayersBat) {
  const RumbleCase& c = GetParam();
  game.playMode = c.playMode;
  setTwoPlayers(c.twoPlayers);
  setRumble(c.rumbleOn);
  aimAt(c.struck);
  updateBall(game.ball);
  std::vector<int32_t> keys;
  for (const PlayEvent& rumble : rumblesLogged()) {
    keys.push_back(rumble.value);
    EXPECT_EQ(rumble.count, rumbleMs);
  }
  EXPECT_EQ(keys, c.rumbledKeys);
  const int32_t slot = c.struck == Struck::Left ? design::leftStrokeSlot : design::rightStrokeSlot;
  ASSERT_EQ(soundsLogged().size(), 1u) << "the ball was struck";
  EXPECT_EQ(soundsLogged()[0].value, slot);
}

INSTANTIATE_TEST_SUITE_P(
    Bats, RumbleTest,
    ::testing::Values(
        RumbleCase{"one player: the left bat's, by the arrows' up",
                   gameMode,
                   false,
                   true,
                   Struck::Left,
                   {scanUp}},
        RumbleCase{
            "one player: the computer's right bat, none", gameMode, false, true, Struck::Right, {}},
        RumbleCase{"two players: the left bat's, by W", gameMode, true, true, Struck::Left, {keyW}},
        RumbleCase{"two players: the right bat's, by the arrows' up",
                   gameMode,
                   true,
                   true,
                   Struck::Right,
                   {scanUp}},
        RumbleCase{
            "demo: the computer plays the left bat, none", demoMode, false, true, Struck::Left, {}},
        RumbleCase{
            "demo with two players: none on the right", demoMode, true, true, Struck::Right, {}},
        RumbleCase{"switched off, none", gameMode, true, false, Struck::Left, {}}));

// Frame by frame towards the left bat: the rumble comes in the frame whose stroke turns the
// ball, once with each stroke sound, and not in the frames of the flight before it.
TEST_F(RumbleTest, TheRumbleComesInTheFrameOfTheStroke) {
  game.playMode = gameMode;
  game.ball.x = 60;
  game.ball.y = 240;
  game.ball.vx = -3;
  game.ball.vy = 0;
  int64_t turnedAt = -1;
  for (int frame = 0; frame < 20 && turnedAt < 0; ++frame) {
    const int64_t retraces = testRetraces();
    updateBall(game.ball);
    if (game.ball.vx > 0) {
      turnedAt = retraces;
    }
    waitRetrace();
  }
  ASSERT_GE(turnedAt, 0) << "the ball never reached the bat";
  ASSERT_EQ(rumblesLogged().size(), 1u);
  EXPECT_EQ(rumblesLogged()[0].retraces, turnedAt);
  ASSERT_EQ(soundsLogged().size(), 1u);
  EXPECT_EQ(soundsLogged()[0].retraces, turnedAt);
}

}  // namespace
