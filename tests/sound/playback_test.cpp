// Playing slots, heard through the loopback device: what comes out is compared sample by
// sample with what went in.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numeric>
#include <thread>

#include "tests/sound/sound_fixture.h"

namespace {

constexpr uint32_t soundFrames = 300;
constexpr int32_t stereo = 2;

class PlaybackTest : public SoundTest {
 protected:
  void SetUp() override {
    SoundTest::SetUp();
    openGameDevice();
    layout.data = patternSamples(layout, soundFrames);
    loadOrFail(0, layout);
  }

  // The float the device should give for frame `frame`, channel `channel` of the sound.
  float expected(uint32_t frame, int32_t channel) const {
    return floatOf8Bit(layout.data[frame * stereo + static_cast<uint32_t>(channel)]);
  }

  // Checks that `out` holds the sound from frame `from` on, then silence.
  void expectSoundFrom(const std::vector<float>& out, uint32_t from) const {
    size_t frames = out.size() / stereo;
    for (size_t i = 0; i < frames; ++i) {
      for (int32_t c = 0; c < stereo; ++c) {
        uint32_t frame = from + static_cast<uint32_t>(i);
        float want = frame < soundFrames ? expected(frame, c) : 0.0f;
        ASSERT_EQ(out[i * stereo + static_cast<size_t>(c)], want)
            << "output frame " << i << " channel " << c;
      }
    }
  }

  static bool isSilent(const std::vector<float>& out) {
    return std::all_of(out.begin(), out.end(), [](float v) { return v == 0.0f; });
  }

  static bool mixerPaused() { return isMixerPaused(soundModule().soundDevice); }

  // The pause after a sound's end comes from OpenAL's event thread, a moment after the mix.
  static bool waitForMixerPause() {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!mixerPaused() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return mixerPaused();
  }

  static double energy(const std::vector<float>& out, int32_t channel) {
    double sum = 0;
    for (size_t i = static_cast<size_t>(channel); i < out.size(); i += stereo) {
      sum += double{out[i]} * out[i];
    }
    return sum;
  }

  WaveLayout layout;
};

TEST_F(PlaybackTest, LoadedSlotRendersExactlyItsSamples) {
  EXPECT_TRUE(isSilent(render(50)));
  ASSERT_EQ(playSound(0), 0);
  expectSoundFrom(render(soundFrames + 50), 0);
  EXPECT_TRUE(isSilent(render(50)));
}

TEST_F(PlaybackTest, PlaySoundRestartsASoundingSlot) {
  ASSERT_EQ(playSound(0), 0);
  render(120);
  ASSERT_EQ(playSound(0), 0);
  expectSoundFrom(render(soundFrames + 20), 0);
}

TEST_F(PlaybackTest, PlaySoundIfIdleNeverInterruptsAndPlaysAgainOnceEnded) {
  ASSERT_EQ(playSoundIfIdle(0, 1), 0);
  expectSoundFrom(render(100), 0);
  EXPECT_EQ(playSoundIfIdle(0, 1), -1);
  expectSoundFrom(render(soundFrames), 100);  // went on where it was, then ended

  ASSERT_EQ(playSoundIfIdle(0, 1), 0);
  expectSoundFrom(render(soundFrames + 10), 0);
}

TEST_F(PlaybackTest, APlayOnThePausedMixerSoundsFromItsFirstFrameAndTheMixerPausesAfterIt) {
  EXPECT_TRUE(mixerPaused()) << "nothing sounds once the device is open and loaded";
  for (int32_t round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(round == 0 ? playSound(0) : playSoundIfIdle(0, 1), 0);
    EXPECT_FALSE(mixerPaused());
    expectSoundFrom(render(soundFrames + 50), 0);
    EXPECT_TRUE(waitForMixerPause()) << "the mixer goes on after the sound's end";
    EXPECT_TRUE(isSilent(render(50)));
  }
}

TEST_F(PlaybackTest, TheMixerRunsUntilTheLastOfOverlappingSoundsEnds) {
  WaveLayout longer = layout;
  constexpr uint32_t longerFrames = soundFrames * 3;
  longer.data = patternSamples(longer, longerFrames);
  loadOrFail(1, longer);
  ASSERT_EQ(playSound(1), 0);
  ASSERT_EQ(playSound(0), 0);
  render(soundFrames + 10);  // slot 0 has ended, slot 1 sounds on

  // The report of slot 0's end must leave the mixer running; watch it for a while.
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
  while (std::chrono::steady_clock::now() < until) {
    ASSERT_FALSE(mixerPaused()) << "paused while slot 1 sounds";
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  std::vector<float> out = render(longerFrames - soundFrames - 10);
  for (uint32_t i = 0; i < longerFrames - soundFrames - 10; ++i) {
    uint32_t frame = soundFrames + 10 + i;
    ASSERT_EQ(out[i * stereo], floatOf8Bit(longer.data[frame * stereo])) << "frame " << frame;
  }
  EXPECT_TRUE(waitForMixerPause());
}

TEST_F(PlaybackTest, StoppingOrReplacingTheLastSoundPausesTheMixerAtOnce) {
  ASSERT_EQ(loopSound(0), 0);
  EXPECT_FALSE(mixerPaused());
  ASSERT_EQ(stopSound(0), 0);
  EXPECT_TRUE(mixerPaused()) << "a stopped buffer needs no mixing";

  ASSERT_EQ(loopSound(0), 0);
  EXPECT_FALSE(mixerPaused());
  loadOrFail(0, layout);  // releases the looping buffer first
  EXPECT_TRUE(mixerPaused());
  ASSERT_EQ(playSound(0), 0);
  expectSoundFrom(render(soundFrames), 0);
}

TEST_F(PlaybackTest, CopiesLetThreePlaysOverlapAndAFourthIsRefused) {
  loadOrFail(0, layout, 3);
  constexpr uint32_t stagger = 40;
  for (int32_t play = 0; play < 3; ++play) {
    ASSERT_EQ(playSoundIfIdle(0, 3), 0) << "play " << play;
    render(stagger);
  }
  EXPECT_EQ(playSoundIfIdle(0, 3), -1);

  // The three plays started 3, 2 and 1 staggers ago; the mix is their sum.
  std::vector<float> out = render(soundFrames);
  for (uint32_t i = 0; i < soundFrames; ++i) {
    for (int32_t c = 0; c < stereo; ++c) {
      float sum = 0;
      for (uint32_t ago = 1; ago <= 3; ++ago) {
        uint32_t frame = i + ago * stagger;
        sum += frame < soundFrames ? expected(frame, c) : 0.0f;
      }
      ASSERT_FLOAT_EQ(out[i * stereo + static_cast<size_t>(c)], sum) << "frame " << i;
    }
  }
}

TEST_F(PlaybackTest, EmptySlotsPlayNothingAndReturnMinusOne) {
  loadOrFail(3, layout);  // slot 2 stays empty before it
  EXPECT_EQ(playSound(1), -1);
  EXPECT_EQ(playSound(7), -1);   // beyond the table
  EXPECT_EQ(playSound(-1), -1);  // before it
  EXPECT_EQ(playSoundIfIdle(2, 2), -1) << "the empty first slot stops the search";
  EXPECT_EQ(playSoundIfIdle(0, 0), -1);
  EXPECT_TRUE(isSilent(render(100)));

  struct SlotCall {
    const char* name;
    int32_t (*call)(int32_t slot);
  };
  const SlotCall calls[] = {
      {"loopSound", loopSound},
      {"stopSound", stopSound},
      {"getSoundPosition", getSoundPosition},
      {"setSoundPosition", [](int32_t s) { return setSoundPosition(s, 0); }},
      {"getSoundVolume", getSoundVolume},
      {"setSoundVolume", [](int32_t s) { return setSoundVolume(s, 0); }},
      {"getSoundPan", getSoundPan},
      {"setSoundPan", [](int32_t s) { return setSoundPan(s, 0); }},
      {"getSoundFrequency", getSoundFrequency},
      {"setSoundFrequency", [](int32_t s) { return setSoundFrequency(s, 11025); }},
  };
  for (const SlotCall& slotCall : calls) {
    EXPECT_EQ(slotCall.call(2), -1) << slotCall.name;
    EXPECT_EQ(slotCall.call(9), -1) << slotCall.name;
  }
  EXPECT_TRUE(isSilent(render(100)));
}

TEST_F(PlaybackTest, VolumeIsClampedAndScalesTheSamples) {
  struct Case {
    int32_t set;
    int32_t got;
  };
  for (Case c : {Case{500, 0}, Case{-20000, -10000}, Case{-10000, -10000}, Case{-600, -600}}) {
    EXPECT_EQ(setSoundVolume(0, c.set), 0);
    EXPECT_EQ(getSoundVolume(0), c.got) << "set " << c.set;
  }
  // -6 dB: gain 10^(-600 / 2000).
  ASSERT_EQ(playSound(0), 0);
  std::vector<float> out = render(soundFrames);
  const float gain = std::pow(10.0f, -0.3f);
  for (uint32_t i = 0; i < soundFrames; ++i) {
    ASSERT_NEAR(out[i * stereo], expected(i, 0) * gain, 1e-6f) << "frame " << i;
  }
}

TEST_F(PlaybackTest, PanIsClampedAndMovesTheSoundToOneSide) {
  struct Case {
    int32_t set;
    int32_t got;
  };
  for (Case c : {Case{20000, 10000}, Case{-20000, -10000}, Case{3000, 3000}, Case{0, 0}}) {
    EXPECT_EQ(setSoundPan(0, c.set), 0);
    EXPECT_EQ(getSoundPan(0), c.got) << "set " << c.set;
  }
  // Both channels the same sound, so that only the pan makes them differ.
  WaveLayout centred = layout;
  for (size_t i = 0; i + 1 < centred.data.size(); i += stereo) {
    centred.data[i + 1] = centred.data[i];
  }
  loadOrFail(1, centred);
  for (int32_t pan : {panRight, panLeft}) {
    setSoundPan(1, pan);
    ASSERT_EQ(playSound(1), 0);
    std::vector<float> out = render(soundFrames);
    double left = energy(out, 0);
    double right = energy(out, 1);
    if (pan > 0) {
      EXPECT_GT(right, 20 * left) << "pan " << pan;
    } else {
      EXPECT_GT(left, 20 * right) << "pan " << pan;
    }
  }
}

TEST_F(PlaybackTest, FrequencyOutOfRangeIsRefusedAndInRangeChangesTheSpeed) {
  EXPECT_EQ(getSoundFrequency(0), 11025);
  EXPECT_EQ(setSoundFrequency(0, 99), -1);
  EXPECT_EQ(setSoundFrequency(0, 100001), -1);
  EXPECT_EQ(getSoundFrequency(0), 11025) << "a refused frequency changes nothing";
  EXPECT_EQ(setSoundFrequency(0, 100000), 0);
  EXPECT_EQ(getSoundFrequency(0), 100000);
  EXPECT_EQ(setSoundFrequency(0, 100), 0);
  EXPECT_EQ(getSoundFrequency(0), 100);

  // At half the rate the sound lasts twice as long.
  ASSERT_EQ(setSoundFrequency(0, 11025 / 2), 0);
  ASSERT_EQ(playSound(0), 0);
  render(soundFrames * 3 / 2);
  EXPECT_EQ(playSoundIfIdle(0, 1), -1) << "still sounding after 1.5 lengths";
  render(soundFrames * 2 / 3);
  EXPECT_EQ(playSoundIfIdle(0, 1), 0) << "ended after a little over 2 lengths";
}

TEST_F(PlaybackTest, LoopStopAndPositionWorkFromTheCurrentPlace) {
  constexpr uint32_t startFrame = 100;
  EXPECT_EQ(setSoundPosition(0, startFrame * stereo), 0);
  EXPECT_EQ(getSoundPosition(0), static_cast<int32_t>(startFrame * stereo));
  ASSERT_EQ(loopSound(0), 0);
  // OpenAL fades in a sound that starts part-way, over the first mix; keep that one short.
  constexpr uint32_t fadeFrames = 8;
  std::vector<float> fade = render(fadeFrames);
  for (uint32_t i = 0; i < fadeFrames; ++i) {
    EXPECT_LE(std::abs(fade[i * stereo]), std::abs(expected(startFrame + i, 0)));
  }
  // Then exact: from frame 108 to the end, and round again from the start.
  std::vector<float> out = render(soundFrames);
  for (uint32_t i = 0; i < soundFrames; ++i) {
    uint32_t frame = (startFrame + fadeFrames + i) % soundFrames;
    ASSERT_EQ(out[i * stereo], expected(frame, 0)) << "frame " << i;
  }
  ASSERT_EQ(stopSound(0), 0);
  const uint32_t stopFrame = (startFrame + fadeFrames + soundFrames) % soundFrames;
  EXPECT_EQ(getSoundPosition(0), static_cast<int32_t>(stopFrame * stereo));
  EXPECT_TRUE(isSilent(render(50)));
  ASSERT_EQ(loopSound(0), 0);  // goes on from where it stopped
  std::vector<float> resumed = render(10);
  for (uint32_t i = 0; i < 10; ++i) {
    EXPECT_EQ(resumed[i * stereo], expected(stopFrame + i, 0)) << "frame " << i;
  }
}

TEST_F(PlaybackTest, CloseSoundReleasesEveryObject) {
  loadOrFail(2, layout, 3);
  SoundObjectCounts before = soundObjectCounts();
  EXPECT_EQ(before.devices, 1);
  EXPECT_EQ(before.buffers, 1 + 4);  // the primary buffer, slot 0 and slots 2 to 4
  EXPECT_EQ(before.sampleData, 2);   // the copies share their samples
  EXPECT_EQ(before.alSources, 4);
  ASSERT_EQ(playSound(3), 0);

  EXPECT_EQ(closeSound(), 0);
  SoundObjectCounts after = soundObjectCounts();
  EXPECT_EQ(after.devices, 0);
  EXPECT_EQ(after.buffers, 0);
  EXPECT_EQ(after.sampleData, 0);
  EXPECT_EQ(after.alSources, 0);
  EXPECT_EQ(soundModule().soundSlots.size(), 5u);
  for (SoundBuffer* entry : soundModule().soundSlots) {
    EXPECT_EQ(entry, nullptr);
  }
  EXPECT_EQ(playSound(3), -1);
}

}  // namespace
