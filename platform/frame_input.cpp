#include "platform/frame_input.h"

#include <algorithm>

void addFrameKey(FrameInput& input, int32_t code) {
  if (input.keyCount == frameInputKeyLimit) {
    std::copy(input.keys.begin() + 1, input.keys.end(), input.keys.begin());
    --input.keyCount;
  }
  input.keys[size_t(input.keyCount++)] = code;
}
