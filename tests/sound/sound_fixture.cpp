#include "tests/sound/sound_fixture.h"

#include "game/constants.h"

#include <filesystem>

#include "platform/platform.h"

namespace {

void recordBox(void* owner, const char* text, const char* caption) {
  ShownBox& shown = SoundTest::box();
  shown.shown = true;
  shown.owner = owner;
  shown.text = text;
  shown.caption = caption;
  shown.objects = soundObjectCounts();
  shown.openFiles = openFileCount();
}

void throwInsteadOfEnding(int32_t status) {
  throw ProgramEnded{status};
}

constexpr float eightBitScale = 128.0f;
constexpr int32_t eightBitSilence = 128;

// The platform without a display, with the desktop's sound output.
const Platform& openalSoundPlatform() {
  static const Platform chosen = [] {
    Platform withSound = platformWithoutDisplay;
    withSound.sound = &watchedSoundOutput;
    return withSound;
  }();
  return chosen;
}

}  // namespace

int32_t openFileCount() {
  int32_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    ++count;
  }
  return count;
}

float floatOf8Bit(uint8_t sample) {
  return static_cast<float>(sample - eightBitSilence) / eightBitScale;
}

ShownBox& SoundTest::box() {
  static ShownBox shown;
  return shown;
}

void SoundTest::SetUp() {
  ASSERT_FALSE(scratch.path.empty());
  box() = ShownBox{};
  usePlatform(openalSoundPlatform());
  setLoopbackRenderType(0);
  watchSoundOutput(&openalLoopbackOutput);
  leftBehindBefore = soundObjectCounts().leftBehind;
  setSoundErrorExit({recordBox, throwInsteadOfEnding});
  soundModule() = SoundModule{};
  createSoundSlots();
}

void SoundTest::TearDown() {
  closeSound();
  soundModule() = SoundModule{};
  setSoundErrorExit(defaultSoundErrorExit());
  watchSoundOutput(nullptr);
  usePlatform(platformWithoutDisplay);
  WatchedCounts watched = watchedCounts();
  EXPECT_EQ(watched.devices, 0);
  EXPECT_EQ(watched.buffers, 0);
  SoundObjectCounts left = soundObjectCounts();
  EXPECT_EQ(left.leftBehind, leftBehindBefore) << "a released buffer left OpenAL objects";
  EXPECT_EQ(left.devices, 0);
  EXPECT_EQ(left.buffers, 0);
  EXPECT_EQ(left.sampleData, 0);
  EXPECT_EQ(left.alSources, 0);
}

void SoundTest::openGameDevice() {
  setSoundFormat(soundChannels, soundSamplesPerSec, soundBitsPerSample);
  ASSERT_EQ(openSound(nullptr), 0);
}

void SoundTest::loadOrFail(int32_t slot, const WaveLayout& layout, int32_t count) {
  std::string name = "slot" + std::to_string(slot) + ".wav";
  std::string path = scratch.write(name, buildWave(layout));
  try {
    ASSERT_EQ(loadSound(slot, path.c_str(), count), 0);
  } catch (const ProgramEnded&) {
    FAIL() << "loading " << name << " ended the program: " << box().text;
  }
}

void SoundTest::expectSoundError(const std::function<void()>& action, const std::string& message) {
  box() = ShownBox{};
  try {
    action();
    ADD_FAILURE() << "the program went on; expected the box with " << message;
  } catch (const ProgramEnded& ended) {
    EXPECT_EQ(ended.status, 1);
  }
  EXPECT_TRUE(box().shown);
  EXPECT_EQ(box().text, "Fehler \n\n" + message + ".");
  EXPECT_EQ(box().caption, "K_DSound");
}

std::vector<float> SoundTest::render(int32_t frames) {
  std::vector<float> samples(static_cast<size_t>(frames) * 2);
  EXPECT_EQ(renderLoopback(soundModule().soundDevice, samples.data(), frames), soundOk);
  return samples;
}
