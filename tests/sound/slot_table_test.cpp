// The slot table: how loads grow it, what they keep, and the order in which copies are made.

#include "tests/sound/sound_fixture.h"

namespace {

class SlotTableTest : public SoundTest {
 protected:
  void SetUp() override {
    SoundTest::SetUp();
    openGameDevice();
    layout.data = patternSamples(layout, 64);
  }
  std::vector<SoundBuffer*>& slots() { return soundModule().soundSlots; }
  WaveLayout layout;
};

TEST_F(SlotTableTest, StartsWithTwoEmptySlots) {
  ASSERT_EQ(slots().size(), 2u);
  EXPECT_EQ(slots()[0], nullptr);
  EXPECT_EQ(slots()[1], nullptr);
}

TEST_F(SlotTableTest, GrowsToTheHighestLoadedSlotKeepingEntries) {
  for (int32_t slot = 0; slot < 4; ++slot) {
    loadOrFail(slot, layout);
  }
  std::vector<SoundBuffer*> before = slots();
  ASSERT_EQ(before.size(), 4u);

  loadOrFail(4, layout);
  ASSERT_EQ(slots().size(), 5u);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(slots()[i], before[i]) << "slot " << i;
  }
  EXPECT_NE(slots()[4], nullptr);

  loadOrFail(8, layout);
  ASSERT_EQ(slots().size(), 9u);
  for (size_t i = 5; i < 8; ++i) {
    EXPECT_EQ(slots()[i], nullptr) << "slot " << i;
  }
}

TEST_F(SlotTableTest, ReloadingASlotReplacesOnlyThatSlot) {
  loadOrFail(0, layout);
  loadOrFail(1, layout);
  SoundBuffer* other = slots()[1];
  loadOrFail(0, layout);
  EXPECT_EQ(slots()[1], other);
  EXPECT_EQ(soundObjectCounts().buffers, 1 + 2) << "the old buffer of slot 0 is released";
}

TEST_F(SlotTableTest, CopiesFillTheFollowingSlotsFromTheHighestDown) {
  loadOrFail(1, layout);
  loadOrFail(2, layout);
  constexpr int32_t markVolume = -500;  // tells slot 2's own buffer from a new copy
  setSoundVolume(2, markVolume);

  // The first copy made is for slot 3; when it fails, slot 2 keeps what it held.
  injectSoundFailure(SoundCall::DuplicateBuffer, soundErrorOutOfMemory);
  EXPECT_EQ(loadSound(1, (scratch.path + "/slot1.wav").c_str(), 3), soundErrorOutOfMemory);
  ASSERT_EQ(slots().size(), 4u);
  EXPECT_NE(slots()[1], nullptr);
  EXPECT_EQ(getSoundVolume(2), markVolume);
  EXPECT_EQ(slots()[3], nullptr);

  // Without a failure every following slot holds a copy sharing the first one's samples.
  EXPECT_EQ(loadSound(1, (scratch.path + "/slot1.wav").c_str(), 3), 0);
  EXPECT_EQ(getSoundVolume(2), 0);
  EXPECT_NE(slots()[3], nullptr);
  EXPECT_EQ(soundObjectCounts().sampleData, 1);
}

TEST_F(SlotTableTest, NumbersOutsideWhatATableCanHoldAreRefused) {
  const char* name = "never-opened.wav";
  EXPECT_EQ(loadSound(-1, name, 1), -1);
  EXPECT_EQ(loadSound(0, name, 0), -1);
  EXPECT_EQ(loadSound(slotTableLimit, name, 1), -1);
  EXPECT_EQ(loadSound(INT32_MAX, name, 2), -1);
  EXPECT_FALSE(box().shown);
  EXPECT_EQ(slots().size(), 2u);
}

}  // namespace
