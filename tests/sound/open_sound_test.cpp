// Opening the device: the output format, and the message each failure ends the program with.

#include "platform/system.h"
#include "tests/sound/sound_fixture.h"

#include <cerrno>
#include <string>

#include "game/constants.h"
#include "platform/platform.h"

namespace {

using OpenSoundTest = SoundTest;

TEST_F(OpenSoundTest, FormatFieldsFollowFromChannelsRateAndBits) {
  struct Case {
    uint16_t channels;
    uint32_t rate;
    uint16_t bits;
    uint16_t blockAlign;
    uint32_t bytesPerSec;
  };
  const Case cases[] = {
      {2, 11025, 8, 2, 22050},   // the game's
      {2, 22050, 16, 4, 88200},  // the default
      {1, 8000, 4, 0, 0},        // half a byte rounds to even: 0
      {3, 8000, 4, 2, 16000},    // 1.5 rounds to 2
      {5, 8000, 4, 2, 16000},    // 2.5 rounds to even: 2
      {1, 44100, 12, 2, 88200},  // 1.5 again
  };
  for (const Case& c : cases) {
    setSoundFormat(c.channels, c.rate, c.bits);
    const WaveFormat& format = soundModule().deviceFormat;
    EXPECT_EQ(format.formatTag, 1);
    EXPECT_EQ(format.channels, c.channels);
    EXPECT_EQ(format.samplesPerSec, c.rate);
    EXPECT_EQ(format.bitsPerSample, c.bits);
    EXPECT_EQ(format.blockAlign, c.blockAlign) << c.channels << " x " << c.bits;
    EXPECT_EQ(format.avgBytesPerSec, c.bytesPerSec) << c.channels << " x " << c.bits;
    EXPECT_EQ(format.extraSize, 0);
    EXPECT_TRUE(soundModule().deviceFormatSet);
  }
}

TEST_F(OpenSoundTest, WithoutAFormatTheDeviceRunsAt22050Hz16BitStereo) {
  ASSERT_EQ(openSound(nullptr), 0);
  const WaveFormat& format = soundModule().deviceFormat;
  EXPECT_EQ(format.channels, 2);
  EXPECT_EQ(format.samplesPerSec, 22050u);
  EXPECT_EQ(format.bitsPerSample, 16);
  EXPECT_EQ(format.blockAlign, 4);
  EXPECT_EQ(format.avgBytesPerSec, 88200u);
  EXPECT_EQ(soundDeviceTiming(soundModule().soundDevice).mixingRate, 22050);

  WaveLayout sixteen;
  sixteen.samplesPerSec = 22050;
  sixteen.bitsPerSample = 16;
  sixteen.data = patternSamples(sixteen, 100);
  loadOrFail(0, sixteen);
  WaveLayout eight = sixteen;
  eight.bitsPerSample = 8;
  std::string path = scratch.write("eight.wav", buildWave(eight));
  expectSoundError([&] { loadSound(1, path.c_str(), 1); }, path + " Bits / Sample?");
}

TEST_F(OpenSoundTest, TheGameFormatSetsTheMixingRate) {
  setSoundFormat(soundChannels, soundSamplesPerSec, soundBitsPerSample);
  ASSERT_EQ(openSound(nullptr), 0);
  EXPECT_EQ(soundDeviceTiming(soundModule().soundDevice).mixingRate, 11025);
}

TEST_F(OpenSoundTest, EachFailureShowsItsMessageOwnedByTheWindow) {
  struct Case {
    SoundCall call;
    const char* message;
    bool saysNoOutput;  // the line on standard error before the box
  };
  const Case cases[] = {
      {SoundCall::CreateDevice, "bei Create DirectSound-Objekt", true},
      {SoundCall::SetCooperation, "bei SetCooperativeLevel", false},
      {SoundCall::CreatePrimaryBuffer, "bei Create DirectSoundPuffer", false},
      {SoundCall::SetOutputFormat, "kann Ausgabeformat nicht setzen", false},
  };
  const std::string noOutputLine = std::string(runningProgramName()) +
                                   ": no sound output could be opened; play without sound "
                                   "with --mute, or play the silent Tablo\n";
  int window = 0;
  for (const Case& c : cases) {
    closeSound();
    soundModule() = SoundModule{};
    setSoundFormat(soundChannels, soundSamplesPerSec, soundBitsPerSample);
    injectSoundFailure(c.call, soundErrorInjected);
    testing::internal::CaptureStderr();
    expectSoundError([&] { openSound(&window); }, c.message);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.saysNoOutput ? noOutputLine : "")
        << c.message;
    EXPECT_EQ(box().owner, &window) << c.message;
  }
  // A refused format releases the primary buffer before the box; the device stays.
  EXPECT_EQ(box().objects.buffers, 0);
  EXPECT_EQ(box().objects.devices, 1);
}

TEST_F(OpenSoundTest, OpeningIfPresentTakesAMissingDeviceQuietlyAndNothingElse) {
  int window = 0;
  setSoundFormat(soundChannels, soundSamplesPerSec, soundBitsPerSample);
  injectSoundFailure(SoundCall::CreateDevice, soundErrorNoDevice);
  box() = ShownBox{};
  testing::internal::CaptureStderr();
  EXPECT_EQ(openSoundIfPresent(&window), soundNoOutput);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(box().shown);
  EXPECT_EQ(soundModule().soundDevice, nullptr);
  EXPECT_EQ(closeSound(), 0);

  // A device that opens is opened as openSound opens it.
  ASSERT_EQ(openSoundIfPresent(&window), 0);
  ASSERT_NE(soundModule().soundDevice, nullptr);
  EXPECT_EQ(soundDeviceTiming(soundModule().soundDevice).mixingRate, 11025);
  closeSound();
  soundModule() = SoundModule{};

  // Every later failure still ends with its box.
  injectSoundFailure(SoundCall::SetCooperation, soundErrorInjected);
  expectSoundError([&] { openSoundIfPresent(&window); }, "bei SetCooperativeLevel");
}

// A platform with no sound output is a machine whose device does not open: the same line,
// box and status as a missing sound card, or quietly nothing when opening only if present.
TEST_F(OpenSoundTest, APlatformWithoutSoundOutputHasADeviceThatDoesNotOpen) {
  usePlatform(platformWithoutDisplay);
  int window = 0;
  setSoundFormat(soundChannels, soundSamplesPerSec, soundBitsPerSample);
  testing::internal::CaptureStderr();
  expectSoundError([&] { openSound(&window); }, "bei Create DirectSound-Objekt");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            std::string(runningProgramName()) +
                ": no sound output could be opened; play without sound with --mute, or play the "
                "silent Tablo\n");
  EXPECT_EQ(box().owner, &window);
  EXPECT_EQ(soundModule().soundDevice, nullptr);

  soundModule() = SoundModule{};
  box() = ShownBox{};
  testing::internal::CaptureStderr();
  EXPECT_EQ(openSoundIfPresent(&window), soundNoOutput);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(box().shown);
  EXPECT_EQ(soundModule().soundDevice, nullptr);
  EXPECT_EQ(playSound(0), -1);
  EXPECT_EQ(closeSound(), 0);
}

TEST_F(OpenSoundTest, RealRefusalsOfTheLoopbackDevice) {
  // A render format OpenAL does not know: the device opens, its context is refused.
  setLoopbackRenderType(0x7777);
  expectSoundError([] { openSound(nullptr); }, "bei SetCooperativeLevel");
  closeSound();
  soundModule() = SoundModule{};

  // A rate no mixer runs at.
  setLoopbackRenderType(0);
  setSoundFormat(2, 100, 8);
  expectSoundError([] { openSound(nullptr); }, "kann Ausgabeformat nicht setzen");
}

TEST_F(OpenSoundTest, TheBoxTextPutsTheMessageAfterAnEmptyLine) {
  expectSoundError([] { soundError("bei SetCooperativeLevel"); }, "bei SetCooperativeLevel");
  EXPECT_EQ(box().text, "Fehler \n\nbei SetCooperativeLevel.");
}

}  // namespace
