#include "netplay/merge.h"

#include <cstdint>

#include "game/constants.h"
#include "input/input.h"

namespace {

// One direction on the two key sets of a keyboard.
struct DirectionKeys {
  int32_t letter;  // W, A, S or D
  int32_t arrow;
};

constexpr DirectionKeys directions[] = {
    {scanLeftPlayerUp, scanUp},
    {scanLeftPlayerBack, scanLeft},
    {scanLeftPlayerDown, scanDown},
    {scanLeftPlayerForward, scanRight},
};

bool heldEither(const FrameInput& input, const DirectionKeys& keys) {
  return input.held[static_cast<size_t>(keys.letter)] ||
         input.held[static_cast<size_t>(keys.arrow)];
}

bool typedEscape(const FrameInput& input) {
  for (int32_t i = 0; i < input.keyCount; ++i) {
    if (input.keys[static_cast<size_t>(i)] == escapeKey) {
      return true;
    }
  }
  return false;
}

}  // namespace

FrameInput mergeInputs(const FrameInput& host, const FrameInput& joiner) {
  FrameInput merged = host;
  for (const DirectionKeys& keys : directions) {
    merged.held[static_cast<size_t>(keys.letter)] = heldEither(host, keys);
    merged.held[static_cast<size_t>(keys.arrow)] = heldEither(joiner, keys);
  }
  merged.held[scanEscape] = host.held[scanEscape] || joiner.held[scanEscape];
  if (typedEscape(joiner) && !typedEscape(host)) {
    addFrameKey(merged, escapeKey);
  }
  return merged;
}
