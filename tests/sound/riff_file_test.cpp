// The RIFF reader's searches, reads and ascents, on small hand-made files, read from disk and
// from memory alike.

#include <gtest/gtest.h>

#include "sound/riff_file.h"
#include "tests/sound/wave_builder.h"

namespace {

constexpr uint32_t wave = fourCharacterCode('W', 'A', 'V', 'E');
constexpr uint32_t fmt = fourCharacterCode('f', 'm', 't', ' ');
constexpr uint32_t data = fourCharacterCode('d', 'a', 't', 'a');

enum class Source { Disk, Memory };

class RiffFileTest : public ::testing::TestWithParam<Source> {
 protected:
  RiffFile* open(const std::vector<uint8_t>& bytes) {
    held = bytes;
    file = GetParam() == Source::Disk ? openRiffFile(scratch.write("t.riff", bytes).c_str())
                                      : openRiffMemory(held.data(), held.size());
    EXPECT_NE(file, nullptr);
    return file;
  }
  void TearDown() override { closeRiffFile(file); }

  ScratchFolder scratch;
  std::vector<uint8_t> held;  // the bytes a memory file reads
  RiffFile* file = nullptr;
};

TEST_P(RiffFileTest, FindsFormThenChunksInsideAndReadsPastAShortChunk) {
  WaveLayout layout;
  layout.data = {1, 2, 3, 4, 5, 6};
  open(buildWave(layout));
  RiffChunk form;
  form.formType = wave;
  ASSERT_EQ(descendIntoChunk(file, form, nullptr, RiffSearch::Form), riffOk);
  EXPECT_EQ(form.dataOffset, 8u);
  RiffChunk chunk;
  chunk.id = fmt;
  ASSERT_EQ(descendIntoChunk(file, chunk, &form, RiffSearch::Chunk), riffOk);
  EXPECT_EQ(chunk.size, 16u);
  EXPECT_EQ(chunk.dataOffset, 20u);

  // 18 bytes from a 16-byte chunk: the last two are the next chunk's "da".
  std::vector<uint8_t> bytes(18);
  EXPECT_EQ(readRiff(file, bytes.data(), 18), 18);
  EXPECT_EQ(bytes[16], 'd');
  EXPECT_EQ(bytes[17], 'a');

  ASSERT_EQ(ascendFromChunk(file, chunk), riffOk);
  chunk.id = data;
  ASSERT_EQ(descendIntoChunk(file, chunk, &form, RiffSearch::Chunk), riffOk);
  EXPECT_EQ(chunk.size, 6u);
  std::vector<uint8_t> samples(10, 0xEE);
  EXPECT_EQ(readRiff(file, samples.data(), 10), 6) << "only what the file has";
  EXPECT_EQ(samples, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 0xEE, 0xEE, 0xEE, 0xEE}));
}

TEST_P(RiffFileTest, SkipsOddChunksWithTheirPadByteAndSkipsForms) {
  WaveLayout layout;
  layout.listBeforeFormat = true;  // a list holding an odd-sized chunk
  layout.listAfterFormat = true;
  layout.data = {9, 8};
  open(buildWave(layout));
  RiffChunk form;
  form.formType = wave;
  ASSERT_EQ(descendIntoChunk(file, form, nullptr, RiffSearch::Form), riffOk);
  RiffChunk chunk;
  chunk.id = fmt;
  ASSERT_EQ(descendIntoChunk(file, chunk, &form, RiffSearch::Chunk), riffOk);
  ASSERT_EQ(ascendFromChunk(file, chunk), riffOk);
  chunk.id = data;
  ASSERT_EQ(descendIntoChunk(file, chunk, &form, RiffSearch::Chunk), riffOk);
  uint8_t first = 0;
  EXPECT_EQ(readRiff(file, &first, 1), 1);
  EXPECT_EQ(first, 9);
}

TEST_P(RiffFileTest, SearchStaysInsideTheParentAndAFailureLeavesSizeZero) {
  WaveLayout layout;
  layout.hasDataChunk = false;
  std::vector<uint8_t> bytes = buildWave(layout);
  // A data chunk after the form's end does not belong to it.
  const uint8_t outside[] = {'d', 'a', 't', 'a', 2, 0, 0, 0, 7, 7};
  bytes.insert(bytes.end(), std::begin(outside), std::end(outside));
  open(bytes);
  RiffChunk form;
  form.formType = wave;
  ASSERT_EQ(descendIntoChunk(file, form, nullptr, RiffSearch::Form), riffOk);
  RiffChunk chunk;
  chunk.id = data;
  chunk.size = 1234;
  EXPECT_EQ(descendIntoChunk(file, chunk, &form, RiffSearch::Chunk), riffChunkNotFound);
  EXPECT_EQ(chunk.size, 0u);
  EXPECT_EQ(chunk.dataOffset, form.dataOffset + form.size);
}

TEST_P(RiffFileTest, AFormOfAnotherTypeIsNotFound) {
  std::vector<uint8_t> bytes = buildWave({});
  bytes[8] = 'A';  // "AAVE"
  open(bytes);
  RiffChunk form;
  form.formType = wave;
  EXPECT_EQ(descendIntoChunk(file, form, nullptr, RiffSearch::Form), riffChunkNotFound);
  uint8_t byte = 0;
  EXPECT_EQ(readRiff(file, &byte, 1), 0) << "the search stopped at the end of the file";
}

TEST_P(RiffFileTest, AnEmptyFileFindsNothingAndReadsNothing) {
  open({});
  RiffChunk form;
  form.formType = wave;
  EXPECT_EQ(descendIntoChunk(file, form, nullptr, RiffSearch::Form), riffChunkNotFound);
  EXPECT_EQ(form.dataOffset, 0u);
  uint8_t byte = 0;
  EXPECT_EQ(readRiff(file, &byte, 1), 0);
}

TEST_P(RiffFileTest, AscendingPastTheEndIsAllowedAndReadsNothingThere) {
  WaveLayout layout;
  layout.data = {1, 2};
  layout.claimedDataBytes = 1000;  // the chunk claims more than the file holds
  open(buildWave(layout));
  RiffChunk form;
  form.formType = wave;
  ASSERT_EQ(descendIntoChunk(file, form, nullptr, RiffSearch::Form), riffOk);
  RiffChunk chunk;
  chunk.id = data;
  ASSERT_EQ(descendIntoChunk(file, chunk, &form, RiffSearch::Chunk), riffOk);
  EXPECT_EQ(ascendFromChunk(file, chunk), riffOk);
  uint8_t byte = 0;
  EXPECT_EQ(readRiff(file, &byte, 1), 0);
  chunk.id = fmt;
  EXPECT_EQ(descendIntoChunk(file, chunk, nullptr, RiffSearch::Chunk), riffChunkNotFound);
}

INSTANTIATE_TEST_SUITE_P(DiskAndMemory, RiffFileTest,
                         ::testing::Values(Source::Disk, Source::Memory),
                         [](const ::testing::TestParamInfo<Source>& info) {
                           return info.param == Source::Disk ? "Disk" : "Memory";
                         });

TEST(RiffFileOpenTest, AMissingFileDoesNotOpen) {
  EXPECT_EQ(openRiffFile("/nonexistent/folder/file.wav"), nullptr);
  EXPECT_EQ(openRiffFile(nullptr), nullptr);
  EXPECT_EQ(openRiffMemory(nullptr, 4), nullptr) << "no bytes to read";
}

}  // namespace
