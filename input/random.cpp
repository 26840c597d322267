#include <array>
#include <cstdint>

#include "input/input.h"

// Mersenne Twister MT19937 with its own seeding: the 624 state words come from a 32-bit
// linear congruential sequence started at the low 32 bits of the seed. Generation and
// tempering are the published ones.

namespace {

constexpr int32_t stateWords = 624;
constexpr int32_t shiftDistance = 397;
constexpr uint32_t matrixA = 0x9908B0DF;
constexpr uint32_t upperMask = 0x80000000;
constexpr uint32_t lowerMask = 0x7FFFFFFF;
constexpr uint32_t temperMaskB = 0x9D2C5680;
constexpr uint32_t temperMaskC = 0xEFC60000;

constexpr uint32_t seedMultiplier = 1664525;
constexpr uint32_t seedIncrement = 1013904223;
constexpr double timerSeed = -1.0;
constexpr double twoToMinus32 = 1.0 / 4294967296.0;
// 2^63: the first double beyond the 64-bit integers.
constexpr double int64Limit = 9223372036854775808.0;

struct RandomState {
  std::array<uint32_t, stateWords> words{};
  int32_t index = stateWords;
  bool seeded = false;
  double lastValue = 0.0;
};

RandomState generator;

// The seed truncated toward zero to 64 bits. A seed beyond the 64-bit range (or NaN) gives
// the lowest 64-bit integer, as the processor's own conversion does, so its low 32 bits are 0.
int64_t truncatedSeed(double seed) {
  if (!(seed > -int64Limit && seed < int64Limit)) {
    return INT64_MIN;
  }
  return static_cast<int64_t>(seed);
}

void regenerate(RandomState& state) {
  auto& mt = state.words;
  for (int32_t i = 0; i < stateWords; ++i) {
    uint32_t y = (mt[i] & upperMask) | (mt[(i + 1) % stateWords] & lowerMask);
    uint32_t next = mt[(i + shiftDistance) % stateWords] ^ (y >> 1);
    mt[i] = (y & 1) != 0 ? next ^ matrixA : next;
  }
  state.index = 0;
}

uint32_t temper(uint32_t y) {
  y ^= y >> 11;
  y ^= (y << 7) & temperMaskB;
  y ^= (y << 15) & temperMaskC;
  y ^= y >> 18;
  return y;
}

}  // namespace

void seedRandom(double seed) {
  if (seed == timerSeed) {
    seed = timerSeconds();
  }
  auto& mt = generator.words;
  mt[0] = static_cast<uint32_t>(static_cast<uint64_t>(truncatedSeed(seed)));
  for (int32_t i = 1; i < stateWords; ++i) {
    mt[i] = mt[i - 1] * seedMultiplier + seedIncrement;
  }
  generator.index = stateWords;
  generator.seeded = true;
}

double randomUnit() {
  if (!generator.seeded) {
    seedRandom(0.0);
  }
  if (generator.index == stateWords) {
    regenerate(generator);
  }
  uint32_t y = temper(generator.words[generator.index++]);
  generator.lastValue = y * twoToMinus32;
  return generator.lastValue;
}
