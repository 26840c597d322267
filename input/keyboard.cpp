#include <array>
#include <atomic>
#include <bitset>

#include "display/display_lost.h"
#include "display/screen.h"
#include "input/input.h"
#include "input/input_tick.h"

// Two sides of the keyboard. The presenter thread fills the pending input with screenLock
// held; a tick on the game's thread takes it. The game's key queue and key states belong to
// the game's thread alone and change only at a tick.

namespace {

constexpr int32_t noKey = 0;
constexpr int32_t lastCharacterCode = 255;
constexpr char extendedKeyLead = '\xFF';
constexpr int32_t keyDown = -1;

using KeyStates = std::bitset<frameInputScanCodes>;

// What the player did since the last tick; guarded by screenLock.
struct PendingInput {
  FrameInput keys;    // its key codes
  KeyStates heldNow;  // as the presenter last set them
  KeyStates pressed;  // pressed since the last tick
  bool focused = true;
};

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

PendingInput pending;
GameKeys gameKeys;
// The pending input holds a key code: a wait for a key may end. Set under screenLock, read
// by the waits without it.
std::atomic<bool> keyCodePending{false};

bool keyCodeArrived() {
  return keyCodePending.load();
}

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

void pushKey(int32_t code) {
  addFrameKey(pending.keys, code);
  keyCodePending = true;
  rouseSleepers();
}

void setKeyState(int32_t scanCode, bool down) {
  if (!validScanCode(scanCode)) {
    return;
  }
  pending.heldNow[size_t(scanCode)] = down;
  if (down) {
    pending.pressed[size_t(scanCode)] = true;
  }
}

void clearKeyStates() {
  pending.heldNow.reset();
  pending.pressed.reset();
}

void setInputFocus(bool focused) {
  pending.focused = focused;
}

void takePendingInput(FrameInput& input) {
  std::lock_guard lock(screenLock);
  input.keys = pending.keys.keys;
  input.keyCount = pending.keys.keyCount;
  input.held = pending.heldNow | pending.pressed;
  input.focused = pending.focused;
  pending.keys = FrameInput{};
  pending.pressed.reset();
  keyCodePending = false;
}

void awaitPendingKey(int32_t ms) {
  sleepUntilReady(ms, keyCodeArrived);
}

void applyInputKeys(const FrameInput& input) {
  for (int32_t i = 0; i < input.keyCount; ++i) {
    queueKey(gameKeys.queue, input.keys[size_t(i)]);
  }
  gameKeys.keyEvent = gameKeys.keyEvent || input.keyCount > 0;
  gameKeys.held = input.held;
}

void flushKeys() {
  {
    std::lock_guard lock(screenLock);
    pending = PendingInput{};
    keyCodePending = false;
  }
  gameKeys = GameKeys{};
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
