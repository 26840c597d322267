#pragma once

// What tells the two programs apart. Each program entry fixes one Edition when it is built;
// the game code is the same for both.

#include <cstdint>

// The sound subsystem as the game sees it. The silent build has none.
struct SoundService {
  void (*createSlots)();
  void (*setFormat)(uint16_t channels, uint32_t samplesPerSec, uint16_t bitsPerSample);
  int32_t (*open)(void* window);
  int32_t (*load)(int32_t slot, const char* fileName, int32_t count);
  int32_t (*play)(int32_t slot);
  int32_t (*playIfIdle)(int32_t firstSlot, int32_t count);
  int32_t (*close)();
};

// A sound service that takes every call, succeeds and plays nothing: the full program
// without its sound.
extern const SoundService silentSound;

// The order of the start-up steps: the full program's, or the older silent one's.
enum class StartUpOrder { Full, Silent };

struct Edition {
  StartUpOrder startUp;
  const char* windowTitle;  // nullptr: the window keeps the program's name
  // The name of the program's desktop entry, without ".desktop": its windows carry it as
  // their X11 class and Wayland app id, so that desktops match them to their launcher.
  const char* desktopName;
  bool showsLogo;
  bool setsTextGrid;
  // The playfield answer 0 keeps 640 x 480 instead of opening 1024 x 768.
  bool zeroKeepsStartMode;
  int32_t demoPromptRow;
  int32_t batMargin;          // vertical margin of the bats' field
  const SoundService* sound;  // nullptr: silent
  // The same sound, except that it plays nothing instead of ending the program when no
  // output device opens; nullptr when there is no sound.
  const SoundService* soundOrSilence;
};

// The edition of this program, set once by its entry before the game starts.
const Edition& edition();
void setEdition(const Edition& chosen);
