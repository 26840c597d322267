// Locking a buffer's samples: which locks are refused, and how a lock that runs past the end
// is split into a part at the offset and a part from the start.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "platform/sound_buffer_rules.h"

namespace {

constexpr uint32_t sampleBytes = 100;

struct LockCase {
  const char* name;
  uint32_t offset;
  uint32_t bytes;
  bool busy;
  bool secondWanted;
  int32_t result;
  uint32_t firstBytes;   // handed out on soundOk
  uint32_t secondBytes;  // handed out on soundOk when secondWanted
};

// Failure messages name the case instead of dumping its bytes.
void PrintTo(const LockCase& c, std::ostream* out) {
  *out << c.name;
}

class LockSamplesTest : public testing::TestWithParam<LockCase> {};

TEST_P(LockSamplesTest, RefusesOrHandsOutItsParts) {
  const LockCase& lock = GetParam();
  std::array<uint8_t, sampleBytes> samples{};
  void* first = nullptr;
  uint32_t firstBytes = 0;
  void* second = &samples;  // overwritten on soundOk
  uint32_t secondBytes = sampleBytes;
  int32_t result = lockSamples(samples.data(), sampleBytes, lock.busy, lock.offset, lock.bytes,
                               &first, &firstBytes, lock.secondWanted ? &second : nullptr,
                               lock.secondWanted ? &secondBytes : nullptr);
  ASSERT_EQ(result, lock.result);
  if (result != soundOk) {
    EXPECT_EQ(first, nullptr);
    return;
  }
  EXPECT_EQ(first, samples.data() + lock.offset);
  EXPECT_EQ(firstBytes, lock.firstBytes);
  if (lock.secondWanted) {
    EXPECT_EQ(second, lock.secondBytes > 0 ? samples.data() : nullptr);
    EXPECT_EQ(secondBytes, lock.secondBytes);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Locks, LockSamplesTest,
    testing::Values(
        LockCase{"Whole", 0, sampleBytes, false, false, soundOk, sampleBytes, 0},
        LockCase{"InsideWithSecondAsked", 10, 20, false, true, soundOk, 20, 0},
        LockCase{"UpToTheEnd", 60, 40, false, true, soundOk, 40, 0},
        LockCase{"RunsOnAtTheStart", 60, 70, false, true, soundOk, 40, 30},
        LockCase{"WholeFromTheMiddle", 99, sampleBytes, false, true, soundOk, 1, 99},
        LockCase{"RunsOnWithNoSecondPart", 60, 70, false, false, soundErrorInvalidParam, 0, 0},
        LockCase{"OffsetAtTheEnd", sampleBytes, 1, false, true, soundErrorInvalidParam, 0, 0},
        LockCase{"MoreThanTheSamples", 0, sampleBytes + 1, false, true, soundErrorInvalidParam, 0,
                 0},
        LockCase{"Busy", 0, 10, true, true, soundErrorBusy, 0, 0},
        LockCase{"OutsideAndBusy", sampleBytes, 10, true, true, soundErrorInvalidParam, 0, 0}),
    [](const testing::TestParamInfo<LockCase>& info) { return info.param.name; });

TEST(LockSamples, RefusesANullFirstPart) {
  std::array<uint8_t, sampleBytes> samples{};
  uint32_t firstBytes = 0;
  void* first = nullptr;
  EXPECT_EQ(
      lockSamples(samples.data(), sampleBytes, false, 0, 1, nullptr, &firstBytes, nullptr, nullptr),
      soundErrorInvalidParam);
  EXPECT_EQ(
      lockSamples(samples.data(), sampleBytes, false, 0, 1, &first, nullptr, nullptr, nullptr),
      soundErrorInvalidParam);
}

}  // namespace
