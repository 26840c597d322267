#include "record/run_summary.h"

#include <chrono>
#include <cstring>

#include "platform/program_exit.h"

// Four lanes of a multiply-and-rotate hash over 64-bit words, so that a digest of a whole
// 1280 x 1024 picture costs well under a millisecond.

namespace {

constexpr uint64_t primeOne = 0x9E3779B185EBCA87;
constexpr uint64_t primeTwo = 0xC2B2AE3D27D4EB4F;
constexpr uint64_t primeThree = 0x165667B19E3779F9;
constexpr int32_t laneRotation = 31;
constexpr int32_t lanes = 4;
constexpr int32_t pixelsPerWord = 2;
constexpr int32_t pixelsPerBlock = lanes * pixelsPerWord;
constexpr int32_t laneMergeRotations[lanes] = {1, 7, 12, 18};
constexpr int32_t avalancheShifts[] = {33, 29, 32};
constexpr int32_t bitsPerWord = 64;

using Clock = std::chrono::steady_clock;

struct SummaryState {
  bool counting = false;
  RunSummary summary;
  Clock::time_point start;
  Clock::duration digestTime{};
};

SummaryState state;

uint64_t rotateLeft(uint64_t value, int32_t bits) {
  return (value << bits) | (value >> (bitsPerWord - bits));
}

uint64_t mixLane(uint64_t lane, uint64_t word) {
  return rotateLeft(lane + word * primeTwo, laneRotation) * primeOne;
}

uint64_t avalanche(uint64_t value) {
  value ^= value >> avalancheShifts[0];
  value *= primeTwo;
  value ^= value >> avalancheShifts[1];
  value *= primeThree;
  value ^= value >> avalancheShifts[2];
  return value;
}

uint64_t hashPixels(const uint32_t* pixels, size_t count, uint64_t seed) {
  uint64_t lane[lanes] = {seed + primeOne, seed + primeTwo, seed, seed - primeOne};
  size_t i = 0;
  for (; i + pixelsPerBlock <= count; i += pixelsPerBlock) {
    for (int32_t l = 0; l < lanes; ++l) {
      uint64_t word = 0;
      std::memcpy(&word, pixels + i + size_t(l) * pixelsPerWord, sizeof word);
      lane[l] = mixLane(lane[l], word);
    }
  }
  uint64_t digest = 0;
  for (int32_t l = 0; l < lanes; ++l) {
    digest += rotateLeft(lane[l], laneMergeRotations[l]);
  }
  for (; i < count; ++i) {
    digest = mixLane(digest, pixels[i]);
  }
  return avalanche(digest ^ count);
}

uint64_t foldDigest(uint64_t sum, uint64_t digest) {
  return avalanche(mixLane(sum, digest));
}

uint64_t timedDigest(const ScreenContext& screen) {
  Clock::time_point before = Clock::now();
  uint64_t digest = pictureDigest(screen);
  state.digestTime += Clock::now() - before;
  return digest;
}

// At the program's end, while the screen is still open.
void finishRunSummary() {
  const ScreenContext* screen = currentScreen();
  if (screen != nullptr) {
    state.summary.finalPictureDigest = timedDigest(*screen);
  }
  state.summary.seconds =
      std::chrono::duration<double>(Clock::now() - state.start - state.digestTime).count();
  state.summary.finished = true;
  state.counting = false;
}

}  // namespace

void countSummaryFrame() {
  if (!state.counting) {
    return;
  }
  // Registered at the first frame, after the screen's own cleanup, so that it runs before it.
  if (state.summary.frames == 0) {
    atProgramEnd(finishRunSummary);
  }
  ++state.summary.frames;
  const ScreenContext* screen = currentScreen();
  if (state.summary.frames % framesPerDigest == 0 && screen != nullptr) {
    state.summary.sixtiethFramesDigest =
        foldDigest(state.summary.sixtiethFramesDigest, timedDigest(*screen));
  }
}

void startRunSummary() {
  state = SummaryState{};
  state.counting = true;
  state.start = Clock::now();
}

RunSummary runSummary() {
  return state.summary;
}

uint64_t pictureDigest(const ScreenContext& screen) {
  uint64_t seed = uint64_t(uint32_t(screen.width)) << 32 | uint32_t(screen.height);
  return hashPixels(screen.pages[0].data(), screen.pages[0].size(), seed);
}
