#pragma once

// Runs the sound subsystem on a platform whose sound output is the desktop's OpenAL one, on
// OpenAL's loopback device, which mixes only when a test asks, watched so that a test can make
// a call fail (tests/sound/watched_sound_output.h), and catches the error box and the program's
// end instead of ending the test.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/desktop/openal_sound_output.h"
#include "platform/sound_output.h"
#include "sound/device.h"
#include "tests/sound/openal_probe.h"
#include "tests/sound/watched_sound_output.h"
#include "tests/sound/wave_builder.h"

// Thrown by the test's stand-in for the program's end.
struct ProgramEnded {
  int32_t status;
};

// What the error box was asked to show, and the state of things at that moment.
struct ShownBox {
  bool shown = false;
  void* owner = nullptr;
  std::string text;
  std::string caption;
  SoundObjectCounts objects;
  int32_t openFiles = 0;
};

// Open file descriptors of this process.
int32_t openFileCount();

class SoundTest : public ::testing::Test {
 public:
  static ShownBox& box();

 protected:
  void SetUp() override;
  void TearDown() override;

  // Sets the game's format and opens the loopback device.
  void openGameDevice();
  // Writes a file into the scratch folder and loads it; the program must go on.
  void loadOrFail(int32_t slot, const WaveLayout& layout, int32_t count = 1);
  // Runs `action`, which must end the program through the error box with `message`.
  void expectSoundError(const std::function<void()>& action, const std::string& message);

  // Mixes `frames` stereo frames.
  std::vector<float> render(int32_t frames);

  ScratchFolder scratch;

 private:
  int32_t leftBehindBefore = 0;
};

// The float a loopback device gives for an unsigned 8-bit sample at full gain.
float floatOf8Bit(uint8_t sample);
