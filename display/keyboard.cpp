#include <array>

#include "display/input.h"
#include "record/journal.h"
#include "display/screen.h"

// The key queue and the key states. The presenter thread pushes keys and sets states with
// screenLock held; the game's thread reads them under the same lock. What the game reads
// passes through the journal, which records it or answers in its place.

namespace {

constexpr int32_t noKey = 0;
constexpr int32_t lastCharacterCode = 255;
constexpr char extendedKeyLead = '\xFF';
constexpr int32_t keyDown = -1;

// A ring of slots: empty when head == tail, so one slot always stays free.
struct KeyQueue {
  std::array<int32_t, keyQueueSlots> codes{};
  int32_t head = 0;  // next slot to fill
  int32_t tail = 0;  // oldest code
};

KeyQueue keyQueue;
bool keyEventFlag = false;

int32_t nextSlot(int32_t slot) {
  return (slot + 1) % keyQueueSlots;
}

bool validScanCode(int32_t scanCode) {
  return scanCode >= 0 && scanCode < keyStateCount;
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

// The oldest queued code, or noKey; clears the key event flag.
int32_t takeQueuedKey() {
  std::lock_guard lock(screenLock);
  keyEventFlag = false;
  if (keyQueue.head == keyQueue.tail) {
    return noKey;
  }
  int32_t code = keyQueue.codes[keyQueue.tail];
  keyQueue.tail = nextSlot(keyQueue.tail);
  return code;
}

int32_t liveKeyState(int32_t scanCode) {
  std::lock_guard lock(screenLock);
  ScreenContext* screen = currentScreen();
  if (screen == nullptr || !validScanCode(scanCode)) {
    return 0;
  }
  return screen->keyStates[scanCode] != 0 ? keyDown : 0;
}

bool takeLiveKeyEvent() {
  std::lock_guard lock(screenLock);
  bool seen = keyEventFlag;
  keyEventFlag = false;
  return seen;
}

}  // namespace

void pushKey(int32_t code) {
  keyQueue.codes[keyQueue.head] = code;
  keyQueue.head = nextSlot(keyQueue.head);
  if (keyQueue.head == keyQueue.tail) {
    keyQueue.tail = nextSlot(keyQueue.tail);  // full: the oldest code gives way
  }
  keyEventFlag = true;
}

void setKeyState(int32_t scanCode, bool down) {
  ScreenContext* screen = currentScreen();
  if (screen != nullptr && validScanCode(scanCode)) {
    screen->keyStates[scanCode] = down ? 1 : 0;
  }
}

void clearKeyStates() {
  ScreenContext* screen = currentScreen();
  if (screen != nullptr) {
    screen->keyStates.fill(0);
  }
}

void flushKeys() {
  std::lock_guard lock(screenLock);
  keyQueue.tail = keyQueue.head;
  keyEventFlag = false;
}

bool takeKeyEvent() {
  return journalKeyEvent(takeLiveKeyEvent());
}

std::string readKey() {
  return keyText(journalKey(takeQueuedKey()));
}

int32_t isKeyDown(int32_t scanCode) {
  return journalKeyDown(scanCode, liveKeyState(scanCode));
}
