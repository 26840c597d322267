#include "tests/game/play_fixture.h"

#include <algorithm>
#include <initializer_list>
#include <mutex>

#include "apps/editions.h"
#include "display/screen.h"
#include "game/bats.h"
#include "game/constants.h"
#include "game/playfield.h"
#include "input/input.h"
#include "platform/pending_input.h"
#include "platform/platform.h"
#include "tests/display/test_platform.h"

std::vector<PlayEvent> playEvents;

namespace {

PauseHook pauseHook = nullptr;

void logEvent(PlayEvent::Kind kind, int32_t value, int32_t count) {
  playEvents.push_back({kind, value, count, testRetraces(), game});
}

void recordSleep(int32_t ms) {
  logEvent(PlayEvent::Kind::Sleep, ms, 0);
  if (pauseHook) {
    pauseHook(ms);
  }
}

void noSlots() {}
void anyFormat(uint16_t, uint32_t, uint16_t) {}
int32_t openDevice(void*) {
  return 0;
}
int32_t loadEffect(int32_t, const char*, int32_t) {
  return 0;
}
int32_t recordPlay(int32_t slot) {
  logEvent(PlayEvent::Kind::Play, slot, 0);
  return 0;
}
int32_t recordPlayIfIdle(int32_t slot, int32_t count) {
  logEvent(PlayEvent::Kind::PlayIfIdle, slot, count);
  return 0;
}
int32_t closeDevice() {
  return 0;
}

// The low and high strengths are the same for every stroke and not logged.
void recordRumble(int32_t heldKey, uint16_t, uint16_t, int32_t ms) {
  logEvent(PlayEvent::Kind::Rumble, heldKey, ms);
}

// The test platform with the rumbles logged.
void useRecordingPlatform() {
  useTestPlatform(recordSleep);
  static Platform withRumble;
  withRumble = platform();
  withRumble.rumble = recordRumble;
  usePlatform(withRumble);
}

const SoundService recordingSound = {noSlots,    anyFormat,        openDevice, loadEffect,
                                     recordPlay, recordPlayIfIdle, closeDevice};

}  // namespace

// The programs' own editions; the full one with the recording sound service in place of the
// sound layer's.
const Edition fullEdition = [] {
  Edition full = tablo2Edition;
  full.sound = &recordingSound;
  return full;
}();
constinit const Edition& silentEdition = tabloEdition;

void setPauseHook(PauseHook hook) {
  pauseHook = hook;
}

void openPlayfieldByAnswer(int32_t answer) {
  ASSERT_EQ(setScreenMode(startMode, screenDepth, screenPages, fullScreenFlag, anyRefreshRate),
            DisplayError::None);
  game.playMode = answer;
  switchToPlayfield(edition());
  readScreenSize();
  if (edition().setsTextGrid) {
    sizeTextGrid();
  }
  setColours(textColour, backgroundColour);
  clearScreen();
  placeBats();
}

void openPlayfield(Playfield field) {
  openPlayfieldByAnswer(field.answer);
  ASSERT_EQ(game.screenWidth, field.width);
  ASSERT_EQ(game.screenHeight, field.height);
}

uint32_t pixelAt(int32_t x, int32_t y) {
  return pixelRow(*currentScreen(), y)[x];
}

int64_t countPixels(uint32_t value) {
  int64_t count = 0;
  for (uint32_t pixel : currentScreen()->pages[0]) {
    count += pixel == value;
  }
  return count;
}

std::string textAt(int32_t row, int32_t column, size_t length) {
  const ScreenContext& screen = *currentScreen();
  const size_t first = static_cast<size_t>((row - 1) * screen.textColumns + (column - 1));
  return std::string(screen.textCells.begin() + first, screen.textCells.begin() + first + length);
}

// The game sees what the presenter hands over at its next tick, taken here at once.
void holdKey(int32_t scanCode, bool down) {
  {
    std::lock_guard lock(pendingInputLock);
    setKeyState(scanCode, down);
  }
  takeFrameInput(InputTick::Poll);
}

void typeKeys(const std::string& text) {
  {
    std::lock_guard lock(pendingInputLock);
    for (char c : text) {
      pushKey(static_cast<uint8_t>(c));
    }
  }
  takeFrameInput(InputTick::Poll);
}

std::vector<int32_t> sleepsLogged() {
  std::vector<int32_t> sleeps;
  for (const PlayEvent& event : playEvents) {
    if (event.kind == PlayEvent::Kind::Sleep) {
      sleeps.push_back(event.value);
    }
  }
  return sleeps;
}

namespace {

std::vector<PlayEvent> eventsLogged(std::initializer_list<PlayEvent::Kind> kinds) {
  std::vector<PlayEvent> events;
  for (const PlayEvent& event : playEvents) {
    if (std::find(kinds.begin(), kinds.end(), event.kind) != kinds.end()) {
      events.push_back(event);
    }
  }
  return events;
}

}  // namespace

std::vector<PlayEvent> soundsLogged() {
  return eventsLogged({PlayEvent::Kind::Play, PlayEvent::Kind::PlayIfIdle});
}

std::vector<PlayEvent> rumblesLogged() {
  return eventsLogged({PlayEvent::Kind::Rumble});
}

void PlayTest::SetUp() {
  game = GameState{};
  playEvents.clear();
  pauseHook = nullptr;
  setEdition(fullEdition);
  useRecordingPlatform();
  setRumble(true);
  flushKeys();
  openPlayfield(playfield640);
}

void PlayTest::TearDown() {
  useStartPlatform();
  pauseHook = nullptr;
  flushKeys();
  closeScreen();
  game = GameState{};
}

void PlayTest::batsHome() {
  for (Bat* bat : {&game.leftBat, &game.rightBat}) {
    bat->x = static_cast<float>(bat->outerX);
    bat->y = static_cast<float>(bat->homeY);
  }
}
