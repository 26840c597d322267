// Random numbers seeded from the timer, and the decimal text of integers. The generator
// itself is checked against an independent Mersenne Twister by random_reference.py.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "input/input.h"

namespace {

std::vector<double> draw(int32_t count) {
  std::vector<double> values;
  for (int32_t i = 0; i < count; ++i) {
    values.push_back(randomUnit());
  }
  return values;
}

TEST(Random, SeedMinusOneStandsForTheTimer) {
  constexpr int32_t attempts = 5;  // the timer may pass a whole second between two readings
  for (int32_t attempt = 0; attempt < attempts; ++attempt) {
    double before = timerSeconds();
    seedRandom(-1.0);
    std::vector<double> fromTimer = draw(3);
    double after = timerSeconds();
    if (std::trunc(before) != std::trunc(after)) {
      continue;
    }
    seedRandom(before);
    EXPECT_EQ(draw(3), fromTimer);
    seedRandom(before + 1.0);
    EXPECT_NE(draw(3), fromTimer);
    return;
  }
  FAIL() << "the timer crossed a second in every attempt";
}

TEST(Random, ValuesLieInTheUnitInterval) {
  seedRandom(7.0);
  for (double value : draw(5000)) {
    ASSERT_GE(value, 0.0);
    ASSERT_LT(value, 1.0);
  }
}

TEST(IntToText, ShortestDecimalWithoutBlanks) {
  EXPECT_EQ(intToText(0), "0");
  EXPECT_EQ(intToText(7), "7");
  EXPECT_EQ(intToText(-12), "-12");
  EXPECT_EQ(intToText(INT32_MAX), "2147483647");
  EXPECT_EQ(intToText(INT32_MIN), "-2147483648");
}

}  // namespace
