// The five effects the build makes: each loads in the game's format, lasts 0.05 to 1.5 s,
// stays clear of clipping and differs from the others.

#include <algorithm>

#include "tests/sound/sound_fixture.h"

namespace {

constexpr const char* effectFiles[] = {"tennisball.wav", "aufschlag.wav", "bande.wav", "lachen.wav",
                                       "groan2.wav"};
constexpr double shortestSeconds = 0.05;
constexpr double longestSeconds = 1.5;
constexpr uint32_t bytesPerSecond = 11025 * 2;
constexpr uint8_t lowestClear = 1;  // 0 and 255 would mean clipped samples
constexpr uint8_t highestClear = 254;
constexpr int32_t quietestPeak = 40;  // distance from silence (128) of the loudest sample

using EffectsTest = SoundTest;

TEST_F(EffectsTest, TheFiveEffectsLoadAndSoundRight) {
  openGameDevice();
  std::vector<std::vector<uint8_t>> samples;
  for (int32_t slot = 0; slot < 5; ++slot) {
    std::string path = std::string(TABLO_RUN_DIR) + "/" + effectFiles[slot];
    try {
      ASSERT_EQ(loadSound(slot, path.c_str(), 1), 0);
    } catch (const ProgramEnded&) {
      FAIL() << box().text;
    }
    SoundBuffer* buffer = soundModule().soundSlots[static_cast<size_t>(slot)];
    const WatchedBuffer* made = watchedBuffer(buffer);
    ASSERT_NE(made, nullptr);
    uint32_t size = made->bytes;
    double seconds = static_cast<double>(size) / bytesPerSecond;
    EXPECT_GE(seconds, shortestSeconds) << effectFiles[slot];
    EXPECT_LE(seconds, longestSeconds) << effectFiles[slot];

    void* bytes = nullptr;
    uint32_t got = 0;
    ASSERT_EQ(openalSoundOutput.lockBuffer(buffer, 0, size, &bytes, &got, nullptr, nullptr),
              soundOk);
    const auto* begin = static_cast<const uint8_t*>(bytes);
    samples.emplace_back(begin, begin + got);
    openalSoundOutput.unlockBuffer(buffer, bytes, got, nullptr, 0);
    auto [low, high] = std::minmax_element(samples.back().begin(), samples.back().end());
    EXPECT_GE(*low, lowestClear) << effectFiles[slot];
    EXPECT_LE(*high, highestClear) << effectFiles[slot];
    EXPECT_GE(std::max(128 - *low, *high - 128), quietestPeak) << effectFiles[slot] << " is faint";
    EXPECT_EQ(samples.back().front(), 128) << "starts on silence";
    EXPECT_EQ(samples.back().back(), 128) << "ends on silence";
  }
  for (size_t a = 0; a < samples.size(); ++a) {
    for (size_t b = a + 1; b < samples.size(); ++b) {
      EXPECT_NE(samples[a], samples[b]) << effectFiles[a] << " and " << effectFiles[b];
    }
  }
}

}  // namespace
