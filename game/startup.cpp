#include "game/startup.h"

#include "display/image.h"
#include "display/screen.h"
#include "display/text.h"
#include "game/bats.h"
#include "game/closing.h"
#include "game/constants.h"
#include "game/frame_loop.h"
#include "game/playfield.h"
#include "game/point_cycle.h"
#include "game/state.h"
#include "input/input.h"
#include "platform/pending_input.h"
#include "platform/program_exit.h"

namespace {

struct SoundEffect {
  int32_t slot;
  const char* file;
};

constexpr SoundEffect soundEffects[] = {
    {leftBatSoundSlot, "tennisball.wav"}, {rightBatSoundSlot, "aufschlag.wav"},
    {reboundSoundSlot, "bande.wav"},      {rightWinsSoundSlot, "lachen.wav"},
    {leftWinsSoundSlot, "groan2.wav"},
};
constexpr int32_t copiesPerEffect = 1;
constexpr int32_t enterKey = 13;  // the code the Enter key queues

void useGameColoursAndClear() {
  setColours(textColour, backgroundColour);
  clearScreen();
}

void showStartLogo() {
  game.logoImage = createImage(logoWidth, logoHeight);
  loadBmp(logoFile, game.logoImage);
  putImage(logoStartX, logoY, game.logoImage);
}

StartAnswers givenAnswers;

// Types a given answer and Enter, for the line editor of the question that comes next.
void typeAnswer(const std::string& answer) {
  if (answer.empty()) {
    return;
  }
  std::lock_guard lock(pendingInputLock);
  for (char character : answer) {
    pushKey(static_cast<uint8_t>(character));
  }
  pushKey(enterKey);
}

void askPlayfield() {
  typeAnswer(givenAnswers.playfield);
  setTextCursor(playfieldPromptRow, playfieldPromptColumn);
  game.playMode = inputInteger(playfieldPrompt, true);
}

void hideMouse() {
  setMouse(mouseCornerX, mouseCornerY, mouseHidden, mouseClipKept);
}

void seedFromTimer() {
  seedRandom(timerSeconds());
}

// Titles the window and finds it again by that title: the sound device needs it.
void* titleWindow(const char* title) {
  setWindowTitle(title);
  return findWindowByTitle(title);
}

const SoundService* startedSound = nullptr;

// Once, at the end of play or however else the program ends (a lost display too).
void closeStartedSound() {
  if (startedSound != nullptr) {
    startedSound->close();
    startedSound = nullptr;
  }
}

// Opens the sound device for the window and loads the effects. Any failure ends the
// program inside the sound subsystem.
void startSound(const SoundService& sound, void* window) {
  startedSound = &sound;
  atProgramEnd(closeStartedSound);
  sound.setFormat(soundChannels, soundSamplesPerSec, soundBitsPerSample);
  sound.open(window);
  for (const auto& effect : soundEffects) {
    sound.load(effect.slot, effect.file, copiesPerEffect);
  }
}

void dropLogo() {
  destroyImage(game.logoImage);
  game.logoImage = nullptr;
}

// From the opening point to the end of the program.
[[noreturn]] void playAndEnd() {
  // The time at the demo/game question counts towards the limit.
  double endTime = timerSeconds() + playTimeLimit;
  typeAnswer(givenAnswers.demoOrGame);  // for the question of the opening point cycle
  pointCycle(PointKind::Opening);
  dropLogo();
  frameLoop(endTime);
  clearScreen();
  closingSequence();
  closeStartedSound();
  endProgram(normalExitStatus);
}

[[noreturn]] void runFull(const Edition& chosen) {
  if (chosen.sound != nullptr) {
    chosen.sound->createSlots();
  }
  openScreenOrEnd(startMode);
  useGameColoursAndClear();
  if (chosen.showsLogo) {
    showStartLogo();
  }
  askPlayfield();
  switchToPlayfield(chosen);
  readScreenSize();
  if (chosen.setsTextGrid) {
    sizeTextGrid();
  }
  useGameColoursAndClear();
  hideMouse();
  seedFromTimer();
  placeBats();
  void* window = chosen.windowTitle != nullptr ? titleWindow(chosen.windowTitle) : nullptr;
  if (chosen.sound != nullptr) {
    startSound(*chosen.sound, window);
  }
  playAndEnd();
}

// The older silent program's order of steps; it has no sound, logo, title or text grid.
[[noreturn]] void runSilent(const Edition& chosen) {
  openScreenOrEnd(startMode);
  useGameColoursAndClear();
  askPlayfield();
  switchToPlayfield(chosen);
  useGameColoursAndClear();
  seedFromTimer();
  readScreenSize();
  hideMouse();
  placeBats();
  playAndEnd();
}

}  // namespace

void runGame(const Edition& chosen, const StartAnswers& answers) {
  givenAnswers = answers;
  setEdition(chosen);
  if (chosen.startUp == StartUpOrder::Silent) {
    runSilent(chosen);
  }
  runFull(chosen);
}
