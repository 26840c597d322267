// Which keys each game controller holds: the seats the program gives, and the seat a
// controller plugged in takes.

#include "platform/gamepad_seats.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr PadKeys letterKeys{0x11, 0x1F, 0x1E, 0x20};  // W, S, A, D

class GamepadSeatsTest : public ::testing::Test {
 protected:
  void TearDown() override { seatGamepads({arrowPadKeys}); }
};

TEST_F(GamepadSeatsTest, EverySeatHasTheArrowsUntilSeatsAreGiven) {
  for (int32_t seat : {0, 1, 7}) {
    EXPECT_EQ(padKeysOfSeat(seat), arrowPadKeys) << "seat " << seat;
  }
  seatGamepads({});
  EXPECT_EQ(padKeysOfSeat(0), arrowPadKeys);
}

TEST_F(GamepadSeatsTest, SeatsBeyondTheLastTakeItsKeys) {
  seatGamepads({letterKeys, arrowPadKeys});
  struct Case {
    int32_t seat;
    PadKeys keys;
  };
  const Case cases[] = {{0, letterKeys}, {1, arrowPadKeys}, {2, arrowPadKeys}, {-1, letterKeys}};
  for (const Case& c : cases) {
    EXPECT_EQ(padKeysOfSeat(c.seat), c.keys) << "seat " << c.seat;
  }
}

TEST(GamepadSeats, APadPluggedInTakesTheLowestFreeSeat) {
  struct Case {
    std::vector<int32_t> taken;
    int32_t seat;
  };
  const Case cases[] = {
      {{}, 0}, {{0}, 1}, {{1}, 0}, {{0, 1}, 2}, {{0, 2}, 1}, {{2, 0, 1}, 3},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lowestFreeSeat(c.taken), c.seat) << ::testing::PrintToString(c.taken);
  }
}

}  // namespace
