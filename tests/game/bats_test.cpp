#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "game/bats.h"
#include "game/constants.h"
#include "input/input.h"
#include "tests/game/design_values.h"
#include "tests/game/play_fixture.h"

namespace {

constexpr uint32_t batColour = 0xFF0000;
constexpr int64_t batPixels = 11 * 81;  // a box from (x, y) to (x + 10, y + 80), inclusive

using BatTest = PlayTest;

void putBat(Bat& bat, float x, float y) {
  bat.x = x;
  bat.y = y;
}

void putBall(float x, float y, float vx) {
  game.ball.x = x;
  game.ball.y = y;
  game.ball.vx = vx;
}

struct ClampCase {
  const Edition* edition;
  BatSide side;
  float x;
  float y;
  float xAfter;
  float yAfter;
};

// Failure messages name the case instead of dumping its bytes.
void PrintTo(const ClampCase& c, std::ostream* out) {
  *out << "side " << int(c.side) << ", from (" << c.x << ", " << c.y << ")";
}

class BatClampTest : public BatTest, public ::testing::WithParamInterface<ClampCase> {};

// On 640 x 480: left bat x in [10, 250], right bat x in [380, 620]; y in [10, 390] in the full
// program and [5, 395] in the silent one.
TEST_P(BatClampTest, LimitsPerProgramAndSide) {
  const ClampCase& c = GetParam();
  setEdition(*c.edition);
  Bat& bat = c.side == BatSide::Left ? game.leftBat : game.rightBat;
  putBat(bat, c.x, c.y);
  clampBat(bat, c.side);
  EXPECT_EQ(bat.x, c.xAfter);
  EXPECT_EQ(bat.y, c.yAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Limits, BatClampTest,
    ::testing::Values(ClampCase{&fullEdition, BatSide::Left, 100, 9.99f, 100, 10},
                      ClampCase{&fullEdition, BatSide::Left, 100, 10, 100, 10},
                      ClampCase{&fullEdition, BatSide::Left, 100, 390, 100, 390},
                      ClampCase{&fullEdition, BatSide::Left, 100, 390.01f, 100, 390},
                      ClampCase{&fullEdition, BatSide::Left, 280, 400, 250, 390},  // as placed
                      ClampCase{&fullEdition, BatSide::Left, 9.5f, 200, 10, 200},
                      ClampCase{&fullEdition, BatSide::Left, 250, 200, 250, 200},
                      ClampCase{&fullEdition, BatSide::Left, 250.5f, 200, 250, 200},
                      ClampCase{&fullEdition, BatSide::Right, 620.5f, 200, 620, 200},
                      ClampCase{&fullEdition, BatSide::Right, 620, 200, 620, 200},
                      ClampCase{&fullEdition, BatSide::Right, 379.5f, 200, 380, 200},
                      ClampCase{&fullEdition, BatSide::Right, 360, 400, 380, 390},  // as placed
                      ClampCase{&silentEdition, BatSide::Left, 100, 4.99f, 100, 5},
                      ClampCase{&silentEdition, BatSide::Left, 100, 5, 100, 5},
                      ClampCase{&silentEdition, BatSide::Left, 100, 395, 100, 395},
                      ClampCase{&silentEdition, BatSide::Left, 100, 396, 100, 395},
                      ClampCase{&silentEdition, BatSide::Right, 500, 2, 500, 5}));

// One step of a bat that the computer steers (the right bat always, the left one in the demo).
// The ball's middle is level with the bat's middle when ballY is 340 and the bat's y is 300.
struct DemoStepCase {
  const char* what;
  BatSide side;
  float batX;
  float ballX;
  float ballY;
  float ballVx;
  float xAfter;
  float yAfter;
};

// Failure messages name the case instead of dumping its bytes.
void PrintTo(const DemoStepCase& c, std::ostream* out) {
  *out << c.what;
}

class BatDemoStepTest : public BatTest, public ::testing::WithParamInterface<DemoStepCase> {};

// The right bat chases while ball x > centreX - nearest(x) div 6; the demo's left bat while
// ball x < nearest(x) div 5 + centreX. On the threshold both go home, towards (x, 200) as
// well. Chasing steps across by 1 or 2 and up or down by the scale, 2.4 on 640 x 480.
TEST_P(BatDemoStepTest, ChasesOrGoesHome) {
  const DemoStepCase& c = GetParam();
  game.playMode = demoPlayMode;
  Bat& bat = c.side == BatSide::Left ? game.leftBat : game.rightBat;
  putBat(bat, c.batX, 300);
  putBall(c.ballX, c.ballY, c.ballVx);
  if (c.side == BatSide::Left) {
    updateLeftBat();
  } else {
    updateRightBat();
  }
  EXPECT_EQ(bat.x, c.xAfter) << c.what;
  EXPECT_FLOAT_EQ(bat.y, c.yAfter) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    ThresholdsAndChase, BatDemoStepTest,
    ::testing::Values(
        // Thresholds, the ball level with the bat.
        DemoStepCase{"right at 600: T 220, ball on it", BatSide::Right, 600, 220, 340, 0, 601,
                     297.6f},
        DemoStepCase{"right at 600: ball past T", BatSide::Right, 600, 220.01f, 340, 0, 599, 300},
        DemoStepCase{"right at home 620: T 217", BatSide::Right, 620, 217, 340, 0, 620, 297.6f},
        DemoStepCase{"right at home 620: ball past T", BatSide::Right, 620, 217.5f, 340, 0, 619,
                     300},
        DemoStepCase{"right at 605.7 rounds to 606: T 219", BatSide::Right, 605.7f, 219.5f, 340, 0,
                     604.7f, 300},
        DemoStepCase{"left at 14.5 rounds to even 14: T 322", BatSide::Left, 14.5f, 322, 340, 0,
                     12.5f, 297.6f},
        DemoStepCase{"left at 14.5: ball short of T", BatSide::Left, 14.5f, 321.99f, 340, 0, 15.5f,
                     300},
        DemoStepCase{"left at 14.7 rounds to 15: T 323", BatSide::Left, 14.7f, 322.5f, 340, 0,
                     15.7f, 300},
        DemoStepCase{"left at 250: T 370", BatSide::Left, 250, 370, 340, 0, 248, 297.6f},
        DemoStepCase{"left at 250: ball short of T", BatSide::Left, 250, 369.5f, 340, 0, 250, 300},
        // Chasing from (500, 300) on the right and (200, 300) on the left.
        DemoStepCase{"right on target", BatSide::Right, 500, 480, 340, 0, 500, 300},
        DemoStepCase{"right: left and down", BatSide::Right, 500, 470, 400, 0, 499, 302.4f},
        DemoStepCase{"right: right and up", BatSide::Right, 500, 490, 300, 0, 501, 297.6f},
        DemoStepCase{"right: home when the ball is far left", BatSide::Right, 500, 100, 300, 0, 501,
                     297.6f},
        DemoStepCase{"left on target", BatSide::Left, 200, 220, 340, 0, 200, 300},
        DemoStepCase{"left at vx -5 chases by 1", BatSide::Left, 200, 100, 340, -5, 199, 300},
        DemoStepCase{"left below vx -5 chases by 2", BatSide::Left, 200, 100, 340, -5.01f, 198,
                     300},
        DemoStepCase{"left by 2 to the right and down", BatSide::Left, 200, 230, 400, -6, 202,
                     302.4f},
        DemoStepCase{"left by 1 to the right and up", BatSide::Left, 200, 230, 300, 3, 201, 297.6f},
        DemoStepCase{"left home by 2 when the ball is far right", BatSide::Left, 200, 400, 100, 0,
                     198, 297.6f}));

struct KeysCase {
  const char* what;
  std::vector<int32_t> held;
  float xAfter;
  float yAfter;
};

// Failure messages name the case instead of dumping its bytes.
void PrintTo(const KeysCase& c, std::ostream* out) {
  *out << c.what;
}

class BatKeysTest : public BatTest, public ::testing::WithParamInterface<KeysCase> {};

TEST_P(BatKeysTest, ArrowsSteerTheLeftBatInGameMode) {
  const KeysCase& c = GetParam();
  game.playMode = 1;
  putBat(game.leftBat, 100, 200);
  putBall(100, 100, -6);  // what the demo would chase; ignored in game mode
  for (int32_t scan : c.held) {
    holdKey(scan, true);
  }
  updateLeftBat();
  EXPECT_FLOAT_EQ(game.leftBat.x, c.xAfter) << c.what;
  EXPECT_FLOAT_EQ(game.leftBat.y, c.yAfter) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Keys, BatKeysTest,
    ::testing::Values(KeysCase{"none", {}, 100, 200},
                      KeysCase{"down by scale", {scanDown}, 100, 202.4f},
                      KeysCase{"up by scale", {scanUp}, 100, 197.6f},
                      KeysCase{"right by 2", {scanRight}, 102, 200},
                      KeysCase{"left by scale", {scanLeft}, 97.6f, 200},
                      KeysCase{"up and down cancel", {scanUp, scanDown}, 100, 200},
                      KeysCase{"left and right: 2 - scale", {scanLeft, scanRight}, 99.6f, 200},
                      KeysCase{"Escape moves nothing", {scanEscape}, 100, 200}));

TEST_F(BatTest, ArrowsStopExactlyOnTheLimits) {
  game.playMode = 1;
  holdKey(scanUp, true);
  holdKey(scanLeft, true);
  putBat(game.leftBat, 10, 10);
  updateLeftBat();
  EXPECT_EQ(game.leftBat.x, 10);
  EXPECT_EQ(game.leftBat.y, 10);

  setEdition(silentEdition);
  putBat(game.leftBat, 10, 6);
  updateLeftBat();
  EXPECT_EQ(game.leftBat.y, 5);
  updateLeftBat();
  EXPECT_EQ(game.leftBat.y, 5);
}

TEST_F(BatTest, KeysDoNotSteerInDemoMode) {
  game.playMode = demoPlayMode;
  holdKey(scanDown, true);
  putBat(game.leftBat, 100, 200);
  putBall(400, 240, 0);  // beyond the demo's threshold: the bat goes home
  updateLeftBat();
  EXPECT_EQ(game.leftBat.x, 98);
  EXPECT_EQ(game.leftBat.y, 200);
}

TEST_F(BatTest, StepHomeRocksAboutHomeWithoutSnapping) {
  putBat(game.leftBat, 11, 201);
  stepBatHome(game.leftBat, 2, 2.4f);
  EXPECT_EQ(game.leftBat.x, 9);
  EXPECT_FLOAT_EQ(game.leftBat.y, 198.6f);
  stepBatHome(game.leftBat, 2, 2.4f);
  EXPECT_EQ(game.leftBat.x, 11);
  EXPECT_FLOAT_EQ(game.leftBat.y, 201);
}

TEST_F(BatTest, ReturnHomeTruncatesThenStepsOnePixel) {
  putBat(game.leftBat, 12.7f, 205.5f);
  drawBat(game.leftBat);  // covers x 13..23, y 206..286
  EXPECT_EQ(returnBatHome(game.leftBat), 1);
  EXPECT_EQ(game.leftBat.x, 11);
  EXPECT_EQ(game.leftBat.y, 204);
  EXPECT_EQ(countPixels(batColour), batPixels);
  EXPECT_EQ(pixelAt(11, 204), batColour);
  EXPECT_EQ(pixelAt(21, 284), batColour);
  EXPECT_EQ(pixelAt(22, 250), design::darkGreen);
  EXPECT_EQ(pixelAt(15, 286), design::darkGreen);
}

TEST_F(BatTest, ReturnHomeFromHomeReportsZeroAndDrawsNothing) {
  batsHome();
  EXPECT_EQ(returnBatHome(game.leftBat), 0);
  EXPECT_EQ(returnBatHome(game.rightBat), 0);
  EXPECT_EQ(countPixels(batColour), 0);
}

TEST_F(BatTest, ReturnHomeCountsAStepThatOnlyTruncated) {
  putBat(game.leftBat, 10.5f, 200.9f);
  EXPECT_EQ(returnBatHome(game.leftBat), 1);
  EXPECT_EQ(game.leftBat.x, 10);
  EXPECT_EQ(game.leftBat.y, 200);
  EXPECT_EQ(returnBatHome(game.leftBat), 0);
}

TEST_F(BatTest, ReturnHomeTakesTheLargerDistanceAndIgnoresTheLimits) {
  // As placed on 640 x 480: (280, 400), home (10, 200).
  int32_t steps = 0;
  float lowestY = 0;  // the largest y after a step
  while (returnBatHome(game.leftBat) == 1) {
    ++steps;
    lowestY = std::max(lowestY, game.leftBat.y);
  }
  EXPECT_EQ(steps, 270);
  EXPECT_EQ(lowestY, 399) << "walking below the bottom limit 390 is not clamped";
  EXPECT_EQ(game.leftBat.x, 10);
  EXPECT_EQ(game.leftBat.y, 200);
  EXPECT_EQ(countPixels(batColour), batPixels);
}

TEST_F(BatTest, EachUpdateErasesTheOldImageAndDrawsTheNew) {
  game.playMode = demoPlayMode;
  putBall(300, 100, -6);
  for (int frame = 0; frame < 20; ++frame) {
    updateLeftBat();
    updateRightBat();
  }
  EXPECT_EQ(countPixels(batColour), 2 * batPixels);
  EXPECT_EQ(pixelAt(static_cast<int32_t>(game.rightBat.x + 0.5f),
                    static_cast<int32_t>(game.rightBat.y + 0.5f)),
            batColour);
  eraseBat(game.leftBat);
  eraseBat(game.rightBat);
  EXPECT_EQ(countPixels(batColour), 0);
}

}  // namespace
