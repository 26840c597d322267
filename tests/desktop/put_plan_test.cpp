// The changed rectangles of a copy as one put on the window: the box around them, the clip
// list, and the rectangles merged where they touch along a whole side.

#include "platform/desktop/put_plan.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct PlanCase {
  const char* what;
  std::vector<PictureBand> bands;
  PutRect bounds;
  std::vector<PutRect> clip;
};

TEST(PutPlanTest, OneBoxClippedToTheMergedRectangles) {
  const PlanCase cases[] = {
      {"nothing changed", {}, {}, {}},
      {"empty bands only", {{5, 5, 0, 10}, {5, 5, 10, 0}}, {}, {}},
      {"one band: its box, unclipped", {{10, 20, 11, 80}}, {10, 20, 11, 80}, {}},
      {"the two bats: one box across, clipped to both",
       {{10, 100, 11, 84}, {620, 96, 11, 84}},
       {10, 96, 621, 88},
       {{10, 100, 11, 84}, {620, 96, 11, 84}}},
      {"a row changed in both halves joins into one",
       {{300, 40, 20, 8}, {320, 40, 30, 8}},
       {300, 40, 50, 8},
       {}},
      {"bands one above the other over the same columns join",
       {{0, 0, 640, 16}, {0, 16, 640, 16}, {0, 32, 640, 2}},
       {0, 0, 640, 34},
       {}},
      {"a join that lines up with a third joins it too",
       {{0, 0, 8, 4}, {8, 0, 8, 4}, {0, 4, 16, 4}},
       {0, 0, 16, 8},
       {}},
      {"touching at a corner only, or of other heights, stay apart",
       {{0, 0, 8, 4}, {8, 4, 8, 4}, {16, 0, 8, 3}},
       {0, 0, 24, 8},
       {{0, 0, 8, 4}, {8, 4, 8, 4}, {16, 0, 8, 3}}},
  };
  for (const PlanCase& c : cases) {
    PutPlan plan = planPut(c.bands, 0, 0);
    EXPECT_EQ(plan.bounds, c.bounds) << c.what;
    EXPECT_EQ(plan.clip, c.clip) << c.what;
  }
}

TEST(PutPlanTest, TheImagesPlaceOnTheWindowMovesEverything) {
  PutPlan plan = planPut(std::vector<PictureBand>{{10, 100, 11, 84}, {620, 96, 11, 84}}, 160, 12);
  EXPECT_EQ(plan.bounds, (PutRect{170, 108, 621, 88}));
  EXPECT_EQ(plan.clip, (std::vector<PutRect>{{170, 112, 11, 84}, {780, 108, 11, 84}}));
}

TEST(PutPlanTest, TooManyRectanglesGoAsTheirBoxUnclipped) {
  std::vector<PictureBand> bands;
  for (int32_t i = 0; i < int32_t(mostClipRectangles); ++i) {
    bands.push_back({i * 10, i * 2, 5, 1});  // a dotted diagonal: nothing joins
  }
  EXPECT_EQ(planPut(bands, 0, 0).clip.size(), mostClipRectangles);
  bands.push_back({0, 500, 5, 1});
  PutPlan plan = planPut(bands, 0, 0);
  EXPECT_TRUE(plan.clip.empty());
  EXPECT_EQ(plan.bounds, (PutRect{0, 0, 635, 501}));
}

}  // namespace
