#include "platform/pending_input.h"

#include <atomic>
#include <bitset>

#include "platform/display_lost.h"

std::mutex pendingInputLock;

namespace {

using KeyStates = std::bitset<frameInputScanCodes>;

// What the player did since the last tick; guarded by pendingInputLock.
struct PendingInput {
  FrameInput keys;    // its key codes
  KeyStates heldNow;  // as the presenter last set them
  KeyStates pressed;  // pressed since the last tick
  bool focused = true;
};

PendingInput pending;
// The pending input holds a key code: a wait for a key may end. Set under pendingInputLock,
// read by the waits without it.
std::atomic<bool> keyCodePending{false};

bool keyCodeArrived() {
  return keyCodePending.load();
}

bool validScanCode(int32_t scanCode) {
  return scanCode >= 0 && scanCode < frameInputScanCodes;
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
  std::lock_guard lock(pendingInputLock);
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
