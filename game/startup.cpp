#include "game/startup.h"

#include <cstdio>

#include "display/image.h"
#include "display/input.h"
#include "display/screen.h"
#include "display/text.h"
#include "game/bats.h"
#include "game/closing.h"
#include "game/constants.h"
#include "game/frame_loop.h"
#include "game/point_cycle.h"
#include "game/state.h"
#include "platform/program_exit.h"

namespace {

struct SoundEffect {
  int32_t slot;
  const char* file;
};

constexpr SoundEffect soundEffects[] = {
    {0, "tennisball.wav"}, {1, "aufschlag.wav"}, {2, "bande.wav"},
    {3, "lachen.wav"},     {4, "groan2.wav"},
};
constexpr int32_t copiesPerEffect = 1;

// Without any screen the game could never be seen nor be answered: say so and stop.
void openScreenOrEnd(int32_t mode) {
  if (setScreenMode(mode, screenDepth, screenPages, fullScreenFlag, anyRefreshRate) !=
      DisplayError::None) {
    std::fprintf(stderr, "%s: kein Bildschirm verfügbar (no display could be opened)\n",
                 windowTitle().c_str());
    endProgram(noDisplayExitStatus);
  }
}

void useGameColoursAndClear() {
  setColours(textColour, backgroundColour);
  clearScreen();
}

void showStartLogo() {
  game.logoImage = createImage(logoWidth, logoHeight);
  loadBmp(logoFile, game.logoImage);
  putImage(logoStartX, logoY, game.logoImage);
}

void askPlayfield() {
  setTextCursor(playfieldPromptRow, playfieldPromptColumn);
  game.playMode = inputInteger(playfieldPrompt, true);
}

void switchToPlayfield(const Edition& chosen) {
  int32_t mode = playfieldMode(game.playMode, chosen);
  if (mode != startMode) {
    openScreenOrEnd(mode);
  }
}

void readScreenSize() {
  ScreenInfo info = getScreenInfo();
  game.screenWidth = info.width;
  game.screenHeight = info.height;
}

void sizeTextGrid() {
  bool smallCells = game.playMode == playfield640x480 || game.playMode == playfield800x600;
  int32_t rowDivisor = smallCells ? gridRowDivisorSmall : gridRowDivisorLarge;
  setTextGrid(game.screenWidth / gridColumnDivisor, game.screenHeight / rowDivisor);
}

void hideMouse() {
  setMouse(0, 0, 0, -1);
}

void seedFromTimer() {
  seedRandom(timerSeconds());
}

void placeBats() {
  game.scale = static_cast<float>(game.screenHeight / double(scaleDivisor));
  game.centreX = game.screenWidth / 2;
  placeBat(game.rightBat, game.centreX + rightBatStartOffset, game.screenHeight,
           game.centreX + rightBatInnerOffset, game.screenWidth - rightBatOuterMargin);
  placeBat(game.leftBat, game.centreX - leftBatStartOffset, game.screenHeight,
           game.centreX - leftBatInnerOffset, leftBatOuterX);
}

// Titles the window and finds it again by that title: the sound device needs it.
void* titleWindow(const char* title) {
  setWindowTitle(title);
  return findWindowByTitle(title);
}

// Opens the sound device for the window and loads the effects. Any failure ends the
// program inside the sound subsystem.
void startSound(const SoundService& sound, void* window) {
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
[[noreturn]] void playAndEnd(const Edition& chosen) {
  // The time at the demo/game question counts towards the limit.
  double endTime = timerSeconds() + playTimeLimit;
  pointCycle(PointKind::Opening);
  if (game.logoImage != nullptr) {
    dropLogo();
  }
  frameLoop(endTime);
  clearScreen();
  closingSequence();
  if (chosen.sound != nullptr) {
    chosen.sound->close();
  }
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
  playAndEnd(chosen);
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
  playAndEnd(chosen);
}

}  // namespace

int32_t playfieldMode(int32_t answer, const Edition& chosen) {
  switch (answer) {
    case playfield640x480:
      return startMode;
    case playfield800x600:
      return modeFor800x600;
    case playfield1280x1024:
      return modeFor1280x1024;
    case 0:
      return chosen.zeroKeepsStartMode ? startMode : modeFor1024x768;
    default:
      return modeFor1024x768;
  }
}

int32_t runGame(const Edition& chosen) {
  setEdition(chosen);
  if (chosen.startUp == StartUpOrder::Silent) {
    runSilent(chosen);
  }
  runFull(chosen);
}
