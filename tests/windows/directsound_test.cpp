#include <windows.h>

#include <gtest/gtest.h>

#include "game/constants.h"
#include "platform/windows/directsound_output.h"
#include "platform/windows/windows_platform.h"
#include "sound/device.h"

// The sound layer on DirectSound itself, as Tablo2 uses it: the device for a window, the
// effects loaded from their WAV files through the multimedia file functions, a stroke's slot
// played. Each case runs in its own Wine setting (tests/windows/CMakeLists.txt): with ALSA's
// null device as the default one, a sound card that plays into nothing, and on a machine
// without a sound card, where DirectSoundCreate's own result comes back.

namespace {

constexpr const char* effectFiles[] = {"tennisball.wav", "aufschlag.wav", "bande.wav", "lachen.wav",
                                       "groan2.wav"};
constexpr HRESULT noDeviceUnderWine = static_cast<HRESULT>(0x80070057);  // E_INVALIDARG

class DirectSoundTest : public ::testing::Test {
 protected:
  void SetUp() override {
    useWindowsPlatform();
    window = CreateWindowExW(0, L"STATIC", L"DirectSound test", WS_OVERLAPPED, 0, 0, 64, 64,
                             nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(window, nullptr);
  }
  void TearDown() override {
    closeSound();
    DestroyWindow(window);
  }
  HWND window = nullptr;
};

TEST_F(DirectSoundTest, TheEffectsLoadAndAStrokePlaysItsSlot) {
  createSoundSlots();
  setSoundFormat(soundChannels, soundSamplesPerSec, soundBitsPerSample);
  ASSERT_EQ(openSound(window), 0);
  for (int32_t slot = 0; slot < 5; ++slot) {
    EXPECT_EQ(loadSound(slot, effectFiles[slot], 1), 0) << effectFiles[slot];
  }
  SoundBuffer* stroke = soundModule().soundSlots[leftBatSoundSlot];
  ASSERT_NE(stroke, nullptr);
  uint32_t status = 0;
  EXPECT_EQ(directSoundOutput.getBufferStatus(stroke, &status), 0);
  EXPECT_EQ(status, 0u);
  EXPECT_EQ(playSoundIfIdle(leftBatSoundSlot, soundCopiesPerRequest), 0);
  EXPECT_EQ(directSoundOutput.getBufferStatus(stroke, &status), 0);
  EXPECT_NE(status & statusPlaying, 0u);
  // Still sounding: a second stroke finds no idle copy and leaves it playing.
  EXPECT_EQ(playSoundIfIdle(leftBatSoundSlot, soundCopiesPerRequest), slotEmpty);
}

TEST_F(DirectSoundTest, WithoutASoundCardTheDevicesOwnResultComesBack) {
  SoundDevice* device = nullptr;
  EXPECT_EQ(directSoundOutput.createSoundDevice(&device), int32_t(noDeviceUnderWine));
  EXPECT_EQ(device, nullptr);
}

}  // namespace
