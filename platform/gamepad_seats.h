#pragma once

// Which keys a game controller's directions hold. With one player every controller steers
// the one bat with the arrow keys' states; with two at one machine each controller has a seat,
// the first plugged in the left bat's keys and the second the right bat's. A controller keeps
// its seat while it is plugged in; one plugged in later takes the lowest seat left free.

#include <cstdint>
#include <initializer_list>
#include <vector>

// The scan codes that a controller's up, down, left and right hold.
struct PadKeys {
  int32_t up;
  int32_t down;
  int32_t left;
  int32_t right;
  bool operator==(const PadKeys&) const = default;
};

// The arrow keys, every controller's keys until the program seats them otherwise.
extern const PadKeys arrowPadKeys;

// Gives the seats their keys in order; a controller in a seat beyond the last takes the last
// seat's keys. No seats at all: the arrows. Safe to call from any thread.
void seatGamepads(std::initializer_list<PadKeys> seats);
// The keys of seat `seat` (0 the first).
PadKeys padKeysOfSeat(int32_t seat);
// The lowest seat that none of `taken` holds.
int32_t lowestFreeSeat(const std::vector<int32_t>& taken);
