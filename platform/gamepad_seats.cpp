#include "platform/gamepad_seats.h"

#include <algorithm>
#include <mutex>

#include "platform/key_codes.h"

const PadKeys arrowPadKeys{scanUp, scanDown, scanLeft, scanRight};

namespace {

// The program seats the controllers before play; the presenter reads the seats on its own
// thread whenever it takes a controller's state.
std::mutex seatsLock;
std::vector<PadKeys> seatKeys{arrowPadKeys};

}  // namespace

void seatGamepads(std::initializer_list<PadKeys> seats) {
  std::lock_guard lock(seatsLock);
  seatKeys.assign(seats);
  if (seatKeys.empty()) {
    seatKeys.push_back(arrowPadKeys);
  }
}

PadKeys padKeysOfSeat(int32_t seat) {
  std::lock_guard lock(seatsLock);
  const auto last = static_cast<int32_t>(seatKeys.size()) - 1;
  return seatKeys[static_cast<size_t>(std::clamp(seat, 0, last))];
}

int32_t lowestFreeSeat(const std::vector<int32_t>& taken) {
  int32_t seat = 0;
  while (std::find(taken.begin(), taken.end(), seat) != taken.end()) {
    ++seat;
  }
  return seat;
}
