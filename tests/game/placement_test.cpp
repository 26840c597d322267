#include <gtest/gtest.h>

#include <cstdint>

#include "tests/game/play_fixture.h"

namespace {

struct GeometryCase {
  Playfield field;
  int32_t centreX;
  float scale;
  int32_t rightOuter;
  int32_t rightInner;
  int32_t leftInner;
  int32_t homeY;
};

class GeometryTest : public PlayTest, public ::testing::WithParamInterface<GeometryCase> {};

// Both bats stand on the bottom edge beside the centre line; their homes are half-way up.
TEST_P(GeometryTest, PlacementPerPlayfield) {
  const GeometryCase& c = GetParam();
  openPlayfield(c.field);
  EXPECT_EQ(game.centreX, c.centreX);
  EXPECT_EQ(game.scale, c.scale);

  EXPECT_EQ(game.rightBat.x, c.centreX + 40);
  EXPECT_EQ(game.rightBat.y, c.field.height - 80);
  EXPECT_EQ(game.rightBat.outerX, c.rightOuter);
  EXPECT_EQ(game.rightBat.innerX, c.rightInner);
  EXPECT_EQ(game.rightBat.homeY, c.homeY);

  EXPECT_EQ(game.leftBat.x, c.centreX - 40);
  EXPECT_EQ(game.leftBat.y, c.field.height - 80);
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

INSTANTIATE_TEST_SUITE_P(
    Playfields, GeometryTest,
    ::testing::Values(GeometryCase{playfield640, 320, 2.4f, 620, 380, 250, 200},
                      GeometryCase{playfield800, 400, 3.0f, 780, 460, 330, 260},
                      GeometryCase{playfield1024, 512, 3.84f, 1004, 572, 442, 344},
                      GeometryCase{playfield1280, 640, 5.12f, 1260, 700, 570, 472}));

}  // namespace
