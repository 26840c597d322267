#include <array>
#include <atomic>
#include <bitset>

#include "input/input.h"
#include "input/input_tick.h"
#include "platform/pending_input.h"

// The game's side of the keyboard: its key queue and key states belong to the game's thread
// alone and change only at a tick, from the input the tick took (the platform's pending input
// is in platform/pending_input.cpp).

namespace {

constexpr int32_t noKey = 0;
constexpr int32_t lastCharacterCode = 255;
constexpr char extendedKeyLead = '\xFF';
constexpr int32_t keyDown = -1;

using KeyStates = std::bitset<frameInputScanCodes>;

// A ring of slots: empty when head == tail, so one slot always stays free.
struct KeyQueue {
  std::array<int32_t, keyQueueSlots> codes{};
  int32_t head = 0;  // next slot to fill
  int32_t tail = 0;  // oldest code
};

struct GameKeys {
  KeyQueue queue;
  bool keyEvent = false;
  KeyStates held;
};

GameKeys gameKeys;

int32_t nextSlot(int32_t slot) {
  return (slot + 1) % keyQueueSlots;
}

bool validScanCode(int32_t scanCode) {
  return scanCode >= 0 && scanCode < frameInputScanCodes;
}

std::string keyText(int32_t code) {
  if (code == noKey) {
    return "";
  }
  if (code <= lastCharacterCode) {
    return std::string(1, static_cast<char>(code));
  }
  return {extendedKeyLead, static_cast<char>(code >> 8)};
}

void queueKey(KeyQueue& queue, int32_t code) {
  queue.codes[queue.head] = code;
  queue.head = nextSlot(queue.head);
  if (queue.head == queue.tail) {
    queue.tail = nextSlot(queue.tail);  // full: the oldest code gives way
  }
}

}  // namespace

void applyInputKeys(const FrameInput& input) {
  for (int32_t i = 0; i < input.keyCount; ++i) {
    queueKey(gameKeys.queue, input.keys[size_t(i)]);
  }
  gameKeys.keyEvent = gameKeys.keyEvent || input.keyCount > 0;
  gameKeys.held = input.held;
}

bool takeKeyEvent() {
  const bool seen = gameKeys.keyEvent;
  gameKeys.keyEvent = false;
  return seen;
}

std::string readKey() {
  KeyQueue& queue = gameKeys.queue;
  gameKeys.keyEvent = false;
  if (queue.head == queue.tail) {
    return "";
  }
  const int32_t code = queue.codes[queue.tail];
  queue.tail = nextSlot(queue.tail);
  return keyText(code);
}

int32_t isKeyDown(int32_t scanCode) {
  return validScanCode(scanCode) && gameKeys.held[size_t(scanCode)] ? keyDown : 0;
}
