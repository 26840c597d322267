#include <gtest/gtest.h>

#include <cstdint>

#include "game/ball.h"
#include "game/constants.h"
#include "game/edition.h"
#include "input/input.h"
#include "tests/game/design_values.h"
#include "tests/game/play_fixture.h"

namespace {

constexpr uint32_t ballColour = 0xFFFF00;
constexpr double strokeSeed = 20240607;

class BallTest : public PlayTest {
 protected:
  void SetUp() override {
    PlayTest::SetUp();
    batsHome();
  }

  static void putBall(float x, float y, float vx, float vy) {
    game.ball.x = x;
    game.ball.y = y;
    game.ball.vx = vx;
    game.ball.vy = vy;
  }

  // The slots asked for with playIfIdle, in order; every request asks for one copy.
  static std::vector<int32_t> idleSoundSlots() {
    std::vector<int32_t> slots;
    for (const PlayEvent& event : soundsLogged()) {
      EXPECT_EQ(event.kind, PlayEvent::Kind::PlayIfIdle);
      EXPECT_EQ(event.count, 1);
      slots.push_back(event.value);
    }
    return slots;
  }
};

// The two random numbers a stroke takes after seedRandom(strokeSeed).
struct StrokeRandoms {
  double r1;
  double r2;
};
StrokeRandoms strokeRandoms() {
  seedRandom(strokeSeed);
  StrokeRandoms randoms{randomUnit(), randomUnit()};
  seedRandom(strokeSeed);
  return randoms;
}

struct EdgeCase {
  float x;
  int32_t leftScore;
  int32_t rightScore;
  float xAfter;  // where the frame leaves the ball
};

// Failure messages name the case instead of dumping its bytes.
void PrintTo(const EdgeCase& c, std::ostream* out) {
  *out << "x " << c.x << ", score " << c.leftScore << ":" << c.rightScore;
}

class BallEdgeTest : public BallTest, public ::testing::WithParamInterface<EdgeCase> {};

// Both side tests include equality; after a point the frame goes on with the served ball
// and draws it one step into its flight.
TEST_P(BallEdgeTest, SideEdgesScoreAndTheFrameFliesTheServedBall) {
  const EdgeCase& c = GetParam();
  putBall(c.x, 100, 0.5f, 0);  // clear of both bats at home
  updateBall(game.ball);
  EXPECT_EQ(game.leftBat.score, c.leftScore);
  EXPECT_EQ(game.rightBat.score, c.rightScore);
  EXPECT_FLOAT_EQ(game.ball.x, c.xAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Edges, BallEdgeTest,
    ::testing::Values(EdgeCase{8.0f, 0, 1, 604.0f - 3.2f},    // right bat serves
                      EdgeCase{8.001f, 0, 0, 8.001f + 1.0f},  // floor doubles 0.5
                      EdgeCase{-3.0f, 0, 1, 604.0f - 3.2f},   // far past the edge
                      EdgeCase{632.0f, 1, 0, 34.0f + 3.2f},   // left bat serves
                      EdgeCase{631.99f, 0, 0, 631.99f + 1.0f},
                      EdgeCase{700.0f, 1, 0, 34.0f + 3.2f}));

struct ReboundCase {
  float y;
  float vy;
  bool rebounds;
};

// Failure messages name the case instead of dumping its bytes.
void PrintTo(const ReboundCase& c, std::ostream* out) {
  *out << "y " << c.y << ", vy " << c.vy;
}

class BallReboundTest : public BallTest, public ::testing::WithParamInterface<ReboundCase> {};

TEST_P(BallReboundTest, TopAndBottomWithinOneRadiusRebound) {
  const ReboundCase& c = GetParam();
  putBall(160, c.y, 3, c.vy);
  updateBall(game.ball);
  const float vyAfter = c.rebounds ? -c.vy : c.vy;
  EXPECT_EQ(game.ball.vy, vyAfter);
  EXPECT_EQ(game.ball.vx, c.rebounds ? 2.7f : 3.0f);
  EXPECT_EQ(game.ball.y, c.y + vyAfter);
  EXPECT_EQ(idleSoundSlots(),
            c.rebounds ? std::vector<int32_t>{design::reboundSlot} : std::vector<int32_t>{});
}

INSTANTIATE_TEST_SUITE_P(Edges, BallReboundTest,
                         ::testing::Values(ReboundCase{8.0f, -1, true},
                                           ReboundCase{8.01f, -1, false},
                                           ReboundCase{3.0f, 1, true},  // even moving away
                                           ReboundCase{472.0f, 1, true},
                                           ReboundCase{471.99f, 1, false},
                                           ReboundCase{479.0f, -1, true}));

struct ContactCase {
  const char* what;
  float bx;
  float by;
  bool touches;
};

// Failure messages name the case instead of dumping its bytes.
void PrintTo(const ContactCase& c, std::ostream* out) {
  *out << c.what;
}

class BallContactTest : public BallTest, public ::testing::WithParamInterface<ContactCase> {};

// The bat stands at (100, 200): its open box is 100 < X < 110, 200 < Y < 280.
TEST_P(BallContactTest, OnlyAnExtremePointStrictlyInsideTouches) {
  const ContactCase& c = GetParam();
  Bat bat;
  bat.x = 100;
  bat.y = 200;
  Ball ball;
  ball.x = c.bx;
  ball.y = c.by;
  EXPECT_EQ(ballTouchesBat(ball, bat), c.touches) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Faces, BallContactTest,
    ::testing::Values(ContactCase{"8 from the right face", 118, 240, false},
                      ContactCase{"just inside the right face", 117.99f, 240, true},
                      ContactCase{"8 from the left face", 92, 240, false},
                      ContactCase{"just inside the left face", 92.01f, 240, true},
                      ContactCase{"8 above the top", 105, 192, false},
                      ContactCase{"just below the top", 105, 192.01f, true},
                      ContactCase{"8 below the bottom", 105, 288, false},
                      ContactCase{"just above the bottom", 105, 287.99f, true},
                      ContactCase{"pole on the top edge's line", 92.5f, 200, false},
                      ContactCase{"overlapping the corner diagonally", 96, 196, false},
                      ContactCase{"centre inside", 105, 240, true}));

TEST_F(BallTest, ContactUsesFixedExtentsNotTheRecordSizes) {
  Bat wideBat;
  wideBat.x = 100;
  wideBat.y = 200;
  wideBat.width = 50;
  wideBat.height = 200;
  Ball bigBall;
  bigBall.radius = 20;
  bigBall.x = 129;  // left pole at 121 with the fixed reach of 8: beyond x 110
  bigBall.y = 240;
  EXPECT_FALSE(ballTouchesBat(bigBall, wideBat));
  bigBall.x = 105;
  bigBall.y = 290;  // top pole at 282: below y 280
  EXPECT_FALSE(ballTouchesBat(bigBall, wideBat));
}

TEST_F(BallTest, LeftStrokeAddsUpToTheBatsDistanceOver200) {
  game.leftBat.x = 250;  // front limit
  game.leftBat.y = 200;
  putBall(262, 240, -3, 1);  // left pole at 254
  const StrokeRandoms r = strokeRandoms();
  updateBall(game.ball);
  const float vx = static_cast<float>(3.0 + r.r1 * 250 / 200);
  const float vy = static_cast<float>(1.0 + 2 * r.r2 - 2);
  EXPECT_EQ(game.ball.vx, vx);
  EXPECT_EQ(game.ball.vy, vy);
  EXPECT_EQ(game.ball.x, static_cast<float>(262.0 + vx));
  EXPECT_EQ(game.ball.y, static_cast<float>(240.0 + vy));
  EXPECT_EQ(idleSoundSlots(), std::vector<int32_t>{design::leftStrokeSlot});
}

TEST_F(BallTest, RightStrokeAddsUpToTheDistanceFromTheRightEdgeOver200) {
  game.rightBat.x = 380;  // front limit: 260 from the right edge
  game.rightBat.y = 200;
  putBall(373, 240, 3, -1);  // right pole at 381
  const StrokeRandoms r = strokeRandoms();
  updateBall(game.ball);
  const float vx = static_cast<float>(-3.0 - r.r1 * 260 / 200);
  const float vy = static_cast<float>(-1.0 + 2 * r.r2 - 2);
  EXPECT_EQ(game.ball.vx, vx);
  EXPECT_EQ(game.ball.vy, vy);
  EXPECT_EQ(idleSoundSlots(), std::vector<int32_t>{design::rightStrokeSlot});
}

TEST_F(BallTest, StrokeAndReboundInOneFrameBothAct) {
  game.leftBat.x = 10;
  game.leftBat.y = 10;
  putBall(15, 8, -4, -1);  // bottom pole inside the bat, centre on the top margin
  const StrokeRandoms r = strokeRandoms();
  updateBall(game.ball);
  const float strokeVx = static_cast<float>(4.0 + r.r1 * 10 / 200);
  const float strokeVy = static_cast<float>(-1.0 + 2 * r.r2 - 2);
  EXPECT_EQ(game.ball.vx, static_cast<float>(0.9 * strokeVx));
  EXPECT_EQ(game.ball.vy, -strokeVy);
  EXPECT_EQ(idleSoundSlots(), (std::vector<int32_t>{design::leftStrokeSlot, design::reboundSlot}));
}

TEST_F(BallTest, ABallStayingInsideABatIsStruckEveryFrame) {
  putBall(15, 240, 0.3f, 0);  // centre inside the left bat at (10, 200)
  seedRandom(1);
  float previousVx = game.ball.vx;
  for (int frame = 0; frame < 3; ++frame) {
    updateBall(game.ball);
    EXPECT_LT(game.ball.vx * previousVx, 0) << "frame " << frame;
    EXPECT_TRUE(ballTouchesBat(game.ball, game.leftBat)) << "frame " << frame;
    previousVx = game.ball.vx;
  }
  EXPECT_EQ(idleSoundSlots(), (std::vector<int32_t>(3, design::leftStrokeSlot)));
}

struct SpeedCase {
  float vx;
  float y;
  float vxAfter;
};

// Failure messages name the case instead of dumping its bytes.
void PrintTo(const SpeedCase& c, std::ostream* out) {
  *out << "vx " << c.vx << ", y " << c.y;
}

class BallSpeedTest : public BallTest, public ::testing::WithParamInterface<SpeedCase> {};

TEST_P(BallSpeedTest, CeilingAndFloorOfTheHorizontalSpeed) {
  const SpeedCase& c = GetParam();
  putBall(160, c.y, c.vx, 0.5f);
  updateBall(game.ball);
  EXPECT_EQ(game.ball.vx, c.vxAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Bounds, BallSpeedTest,
    ::testing::Values(SpeedCase{9, 120, 8.55f}, SpeedCase{-9, 120, -8.55f},
                      SpeedCase{8, 120, 8},  // the ceiling is strict
                      SpeedCase{0.6f, 120, 1.2f}, SpeedCase{-0.6f, 120, -1.2f},
                      SpeedCase{1, 120, 1},       // the floor is strict
                      SpeedCase{20, 120, 19},     // only 5% a frame
                      SpeedCase{8.5f, 8, 7.65f},  // rebound, then within both bounds
                      // rebound below the floor: each product is stored in single precision
                      SpeedCase{1.05f, 8,
                                static_cast<float>(2.0 * static_cast<float>(0.9 * 1.05f))},
                      SpeedCase{0, 120, 0}));

struct ServeCase {
  Playfield field;
  PointKind kind;
  float x;
  float y;
  float vx;
};

// Failure messages name the case instead of dumping its bytes.
void PrintTo(const ServeCase& c, std::ostream* out) {
  *out << "playfield " << c.field.answer << ", kind " << int(c.kind);
}

class BallServeTest : public BallTest, public ::testing::WithParamInterface<ServeCase> {};

TEST_P(BallServeTest, ServeBesideTheWinnersBatTowardsTheOtherSide) {
  const ServeCase& c = GetParam();
  openPlayfield(c.field);
  seedRandom(99);
  const double r = randomUnit();
  seedRandom(99);
  serveBall(game.ball, c.kind);
  EXPECT_EQ(game.ball.x, c.x);
  EXPECT_EQ(game.ball.y, c.y);
  EXPECT_EQ(game.ball.vx, c.vx);
  EXPECT_EQ(game.ball.vy, static_cast<float>(4 * r - 2));
  EXPECT_EQ(countPixels(ballColour), 0) << "the serve does not draw the ball";
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, BallServeTest,
    ::testing::Values(ServeCase{playfield640, PointKind::Opening, 34, 240, 3.2f},
                      ServeCase{playfield640, PointKind::LeftScored, 34, 240, 3.2f},
                      ServeCase{playfield640, PointKind::RightScored, 604, 240, -3.2f},
                      ServeCase{playfield800, PointKind::RightScored, 764, 300, -4.0f},
                      ServeCase{playfield1024, PointKind::LeftScored, 34, 384, 5.12f},
                      ServeCase{playfield1280, PointKind::Opening, 34, 512, 6.4f},
                      ServeCase{playfield1280, PointKind::RightScored, 1244, 512, -6.4f}));

struct RepairCase {
  float x;
  bool repairs;
};

// Failure messages name the case instead of dumping its bytes.
void PrintTo(const RepairCase& c, std::ostream* out) {
  *out << "x " << c.x;
}

class BallRepairTest : public BallTest, public ::testing::WithParamInterface<RepairCase> {};

// Erasing a ball that lay across the centre line draws the score and the line again.
TEST_P(BallRepairTest, ErasingOnTheCentreLineRedrawsScoreAndLine) {
  const RepairCase& c = GetParam();
  putBall(c.x, 100, 0, 0);
  moveBall(game.ball);
  eraseBall(game.ball);
  EXPECT_EQ(countPixels(ballColour) > 0, c.repairs) << "score digits are the only yellow";
  EXPECT_EQ(pixelAt(320, 0), c.repairs ? design::white : design::darkGreen);
  EXPECT_EQ(pixelAt(320, 100), c.repairs ? design::white : design::darkGreen);
  if (c.repairs) {
    EXPECT_EQ(textAt(1, 38, 6), "0    0");
  }
}

INSTANTIATE_TEST_SUITE_P(Bounds, BallRepairTest,
                         ::testing::Values(RepairCase{312, false}, RepairCase{312.01f, true},
                                           RepairCase{320, true}, RepairCase{327.99f, true},
                                           RepairCase{328, false}));

TEST_F(BallTest, AFrameAcrossTheCentreLineDrawsTheBallOverTheRepairedLine) {
  putBall(315, 100, 3, 0);
  moveBall(game.ball);  // the image at x = 318 that the frame erases
  updateBall(game.ball);
  EXPECT_EQ(game.ball.x, 321);
  EXPECT_EQ(pixelAt(320, 100), ballColour);  // the ball over the line
  EXPECT_EQ(pixelAt(320, 130), design::white);
  EXPECT_EQ(pixelAt(310, 100), design::darkGreen);  // the old image is gone
}

TEST_F(BallTest, TheBallErasesItselfCompletely) {
  putBall(160.5f, 120.5f, 2.6f, -1.3f);
  for (int frame = 0; frame < 5; ++frame) {
    updateBall(game.ball);
  }
  EXPECT_GT(countPixels(ballColour), 0);
  eraseBall(game.ball);
  EXPECT_EQ(countPixels(ballColour), 0);
}

TEST_F(BallTest, TheSilentBuildRequestsNoSoundsAndPlaysAlike) {
  setEdition(silentEdition);
  game.leftBat.x = 10;
  game.leftBat.y = 10;
  putBall(15, 8, -4, -1);
  const StrokeRandoms r = strokeRandoms();
  updateBall(game.ball);
  const float strokeVx = static_cast<float>(4.0 + r.r1 * 10 / 200);
  EXPECT_EQ(game.ball.vx, static_cast<float>(0.9 * strokeVx));
  EXPECT_TRUE(soundsLogged().empty());
}

}  // namespace
