// The sound service on a real OpenAL back end. ctest runs these with ALSOFT_DRIVERS set: "null"
// for a device that opens and plays in real time, "nonexistent" for one that cannot open.

#include <chrono>
#include <thread>

#include "tests/sound/sound_fixture.h"

#include "game/constants.h"

namespace {

class RealDeviceTest : public SoundTest {
 protected:
  void SetUp() override {
    SoundTest::SetUp();
    useLoopbackOutput({});
  }
};

TEST_F(RealDeviceTest, NullBackEndOpensAtTheGameRateAndPlaysInRealTime) {
  openGameDevice();
  EXPECT_EQ(soundDeviceTiming(soundModule().soundDevice).mixingRate, 11025);
  WaveLayout layout;
  layout.data = patternSamples(layout, 1103);  // 0.1 s
  loadOrFail(0, layout);
  ASSERT_EQ(playSound(0), 0);
  EXPECT_EQ(playSoundIfIdle(0, 1), -1) << "sounding right after the start";

  // It ends by itself; allow for a slow machine.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (playSoundIfIdle(0, 1) != 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_LT(std::chrono::steady_clock::now(), deadline) << "the sound never ended";
}

TEST_F(RealDeviceTest, MissingBackEndShowsTheDeviceMessage) {
  setSoundFormat(soundChannels, soundSamplesPerSec, soundBitsPerSample);
  int window = 0;
  expectSoundError([&] { openSound(&window); }, "bei Create DirectSound-Objekt");
  EXPECT_EQ(box().owner, &window);
}

}  // namespace
