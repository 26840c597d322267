// Prints the first random numbers of each seed given on the command line, as the 32-bit
// words they stand for (randomUnit() * 2^32, exact in a double), one line per seed. The word
// "unseeded" stands for the numbers drawn before any seed. random_reference.py compares
// them with an independent Mersenne Twister.
//
// Usage: random_values COUNT SEED...

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "input/input.h"

namespace {

constexpr double twoToThe32 = 4294967296.0;

void printValues(long count) {
  for (long i = 0; i < count; ++i) {
    std::printf("%s%.0f", i == 0 ? "" : " ", randomUnit() * twoToThe32);
  }
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: random_values COUNT SEED...\n");
    return 2;
  }
  long count = std::strtol(argv[1], nullptr, 10);
  for (int i = 2; i < argc; ++i) {
    if (std::string_view(argv[i]) != "unseeded") {
      seedRandom(std::strtod(argv[i], nullptr));
    }
    printValues(count);
  }
  return 0;
}
