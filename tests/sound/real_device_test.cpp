// The sound output on a real OpenAL back end. ctest runs these with ALSOFT_DRIVERS set: "null"
// for a device that opens and plays in real time, "wave" for one that writes a file,
// "nonexistent" for one that cannot open.

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

#include "tests/sound/sound_fixture.h"

#include "game/constants.h"

namespace {

class RealDeviceTest : public SoundTest {
 protected:
  void SetUp() override {
    SoundTest::SetUp();
    watchSoundOutput(&openalSoundOutput);
  }
};

int32_t threadCount() {
  int32_t count = 0;
  for ([[maybe_unused]] const auto& entry :
       std::filesystem::directory_iterator("/proc/self/task")) {
    ++count;
  }
  return count;
}

// Polls `done` for up to 10 s, to allow for a slow machine.
bool waitFor(const std::function<bool()>& done) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

TEST_F(RealDeviceTest, NullBackEndOpensAtTheGameRateAndPlaysInRealTime) {
  openGameDevice();
  EXPECT_EQ(soundDeviceTiming(soundModule().soundDevice).mixingRate, 11025);
  WaveLayout layout;
  layout.data = patternSamples(layout, 1103);  // 0.1 s
  loadOrFail(0, layout);
  ASSERT_EQ(playSound(0), 0);
  EXPECT_EQ(playSoundIfIdle(0, 1), -1) << "sounding right after the start";

  // It ends by itself.
  EXPECT_TRUE(waitFor([] { return playSoundIfIdle(0, 1) == 0; })) << "the sound never ended";
}

TEST_F(RealDeviceTest, NullBackEndStopsItsMixerThreadWhileNothingSounds) {
  openGameDevice();
  WaveLayout layout;
  layout.data = patternSamples(layout, 551);  // 0.05 s
  loadOrFail(0, layout);
  SoundDevice* device = soundModule().soundDevice;
  ASSERT_TRUE(isMixerPaused(device));
  const int32_t pausedThreads = threadCount();
  for (int32_t round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(playSound(0), 0);
    EXPECT_FALSE(isMixerPaused(device));
    EXPECT_EQ(threadCount(), pausedThreads + 1) << "the mixer's thread runs for the sound";
    EXPECT_TRUE(waitFor([&] { return isMixerPaused(device); })) << "never paused again";
    EXPECT_TRUE(waitFor([&] { return threadCount() == pausedThreads; }))
        << "the mixer's thread is still there";
    EXPECT_EQ(playSoundIfIdle(0, 1), 0) << "ended, so idle";
    EXPECT_TRUE(waitFor([&] { return isMixerPaused(device); }));
  }
}

TEST_F(RealDeviceTest, WaveBackEndKeepsItsMixerRunningSoItsFileStaysWhole) {
  const char* output = std::getenv("TABLO_WAVE_OUTPUT");
  ASSERT_NE(output, nullptr);
  openGameDevice();
  WaveLayout layout;
  layout.data = patternSamples(layout, 551);
  loadOrFail(0, layout);
  SoundDevice* device = soundModule().soundDevice;
  EXPECT_FALSE(isMixerPaused(device));
  ASSERT_EQ(playSound(0), 0);
  EXPECT_TRUE(waitFor([] { return playSoundIfIdle(0, 1) == 0; }));
  EXPECT_FALSE(isMixerPaused(device)) << "a paused wave writer overwrites its file";
  closeSound();
  std::vector<uint8_t> written = readWholeFile(output);
  ASSERT_GE(written.size(), 12u);
  EXPECT_EQ(std::string(written.begin(), written.begin() + 4), "RIFF");
  EXPECT_EQ(std::string(written.begin() + 8, written.begin() + 12), "WAVE");
}

TEST_F(RealDeviceTest, MissingBackEndShowsTheDeviceMessage) {
  setSoundFormat(soundChannels, soundSamplesPerSec, soundBitsPerSample);
  int window = 0;
  expectSoundError([&] { openSound(&window); }, "bei Create DirectSound-Objekt");
  EXPECT_EQ(box().owner, &window);
}

}  // namespace
