#pragma once

// A player's input made up for the network tests: the bat keys and Space held or not, now and
// then a digit typed, all drawn from the side's own generator, and the given timer reading.
// The in-memory lockstep tests and the ENet peers draw alike.

#include <cstdint>
#include <random>

#include "platform/frame_input.h"

inline FrameInput syntheticInput(std::mt19937& keys, int64_t ticks) {
  FrameInput input;
  for (int32_t scan : {0x11, 0x1E, 0x1F, 0x20, 72, 75, 77, 80, 57}) {
    input.held[static_cast<size_t>(scan)] = keys() % 3 == 0;
  }
  if (keys() % 20 == 0) {
    addFrameKey(input, static_cast<int32_t>('0' + keys() % 10));
  }
  input.ticks = ticks;
  return input;
}
