// The WAV loader over a table of files, made by the tests themselves and by sox: which load,
// what they load, and which message each of the others ends the program with.

#include <cstdlib>
#include <optional>

#include "sound/riff_file.h"
#include "tests/sound/sound_fixture.h"

namespace {

constexpr uint32_t frames = 200;
constexpr uint8_t silence8Bit = 0x80;

// What happens before the box: the loader closes the file every time, and on a format
// mismatch also releases every slot, the primary buffer and the device.
enum class Released { Nothing, Everything };

struct LoaderCase {
  const char* name;
  WaveLayout layout;
  std::optional<std::string> messageAfterName;  // none: the file loads
  const char* fixedMessage = nullptr;           // a message without the file name
  Released released = Released::Everything;
};

WaveLayout withData(WaveLayout layout) {
  layout.data = patternSamples(layout, frames);
  return layout;
}

WaveLayout plain() {
  return withData({});
}

std::vector<LoaderCase> loaderCases() {
  WaveLayout tag2 = plain();
  tag2.formatTag = 2;
  WaveLayout mono = plain();
  mono.channels = 1;
  WaveLayout rate22050 = plain();
  rate22050.samplesPerSec = 22050;
  WaveLayout bits16 = plain();
  bits16.bitsPerSample = 16;
  WaveLayout monoAnd22050 = mono;
  monoAnd22050.samplesPerSec = 22050;
  WaveLayout listBefore = plain();
  listBefore.listBeforeFormat = true;
  WaveLayout listAfter = plain();
  listAfter.listAfterFormat = true;
  WaveLayout listsBothSides = listAfter;
  listsBothSides.listBeforeFormat = true;
  WaveLayout format18 = plain();
  format18.formatChunkBytes = 18;
  WaveLayout format22 = plain();
  format22.formatChunkBytes = 22;
  WaveLayout noData = plain();
  noData.hasDataChunk = false;
  WaveLayout hugeClaim = plain();
  hugeClaim.claimedDataBytes = 0xFFFFFFF0u;
  WaveLayout overCap = plain();
  overCap.claimedDataBytes = maxBufferBytes + 2;
  WaveLayout tinyData = plain();
  tinyData.data = {0x80, 0x80};
  const char* noBuffer = "kann Soundpuffer nicht erzeugen";
  return {
      {"plain.wav", plain(), std::nullopt},
      {"list-before-fmt.wav", listBefore, std::nullopt},
      {"list-after-fmt.wav", listAfter, std::nullopt},
      {"lists-around-fmt.wav", listsBothSides, std::nullopt},
      {"fmt-18.wav", format18, std::nullopt},
      {"fmt-22.wav", format22, std::nullopt},
      {"tag2.wav", tag2, " hat kein PCM-Format!"},
      {"mono.wav", mono, " Channels?"},
      {"rate22050.wav", rate22050, " Samplingrate?"},
      {"bits16.wav", bits16, " Bits / Sample?"},
      {"mono-22050.wav", monoAnd22050, " Channels?"},
      {"no-data.wav", noData, std::nullopt, noBuffer, Released::Nothing},
      {"huge-claim.wav", hugeClaim, std::nullopt, noBuffer, Released::Nothing},
      {"over-cap.wav", overCap, std::nullopt, noBuffer, Released::Nothing},
      {"tiny-data.wav", tinyData, std::nullopt, noBuffer, Released::Nothing},
  };
}

class WaveLoaderTest : public SoundTest {
 protected:
  void SetUp() override {
    SoundTest::SetUp();
    openGameDevice();
    // Two slots loaded before the file under test.
    loadOrFail(0, plain());
    loadOrFail(1, plain());
  }

  static std::vector<uint8_t> bufferBytes(SoundBuffer* buffer) {
    const WatchedBuffer* made = watchedBuffer(buffer);
    EXPECT_NE(made, nullptr);
    uint32_t size = made != nullptr ? made->bytes : 0;
    void* first = nullptr;
    uint32_t firstBytes = 0;
    EXPECT_EQ(openalSoundOutput.lockBuffer(buffer, 0, size, &first, &firstBytes, nullptr, nullptr),
              soundOk);
    auto* bytes = static_cast<uint8_t*>(first);
    std::vector<uint8_t> copy(bytes, bytes + firstBytes);
    openalSoundOutput.unlockBuffer(buffer, first, firstBytes, nullptr, 0);
    return copy;
  }

  // Loads the file into slot 2 by its name, or its bytes from memory under that name.
  int32_t loadIntoSlot2(const std::string& path) {
    if (!fromMemory) {
      return loadSound(2, path.c_str(), 1);
    }
    std::vector<uint8_t> bytes = readWholeFile(path);
    return loadSoundFrom(2, openRiffMemory(bytes.data(), bytes.size()), path.c_str(), 1);
  }

  // Every case of the table, each on a fresh device with two slots loaded.
  void loadTheTable() {
    for (const LoaderCase& c : loaderCases()) {
      TearDown();
      SetUp();
      std::string path = scratch.write(c.name, buildWave(c.layout));
      if (c.messageAfterName) {
        checkFailure(path, path + *c.messageAfterName, c.released, c.name);
      } else if (c.fixedMessage != nullptr) {
        checkFailure(path, c.fixedMessage, c.released, c.name);
      } else {
        checkLoad(path, c.layout.data, c.name);
      }
    }
  }

  bool fromMemory = false;

  // Loads `path` into slot 2 and checks the outcome.
  void checkLoad(const std::string& path, const std::vector<uint8_t>& wantSamples,
                 const std::string& label) {
    SCOPED_TRACE(label);
    try {
      ASSERT_EQ(loadIntoSlot2(path), 0);
    } catch (const ProgramEnded&) {
      FAIL() << "ended with " << box().text;
    }
    SoundBuffer* loaded = soundModule().soundSlots[2];
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(bufferBytes(loaded), wantSamples);
  }

  void checkFailure(const std::string& path, const std::string& message, Released released,
                    const std::string& label) {
    SCOPED_TRACE(label);
    SoundObjectCounts before = soundObjectCounts();
    int32_t filesBefore = openFileCount();
    expectSoundError([&] { loadIntoSlot2(path); }, message);
    EXPECT_EQ(box().openFiles, filesBefore) << "the file is closed before the box";
    if (released == Released::Everything) {
      EXPECT_EQ(box().objects.buffers, 0);
      EXPECT_EQ(box().objects.sampleData, 0);
      EXPECT_EQ(box().objects.devices, 0);
      EXPECT_EQ(soundModule().soundSlots[0], nullptr);
      EXPECT_EQ(soundModule().soundSlots[1], nullptr);
    } else {
      EXPECT_EQ(box().objects.buffers, before.buffers);
      EXPECT_EQ(box().objects.devices, before.devices);
      EXPECT_NE(soundModule().soundSlots[0], nullptr);
    }
  }
};

TEST_F(WaveLoaderTest, FilesMadeHere) {
  loadTheTable();
}

TEST_F(WaveLoaderTest, TheSameBytesFromMemoryLoadAsTheirFilesDo) {
  fromMemory = true;
  loadTheTable();
  // A slot the table cannot take loads nothing, and the memory file is closed all the same.
  std::vector<uint8_t> bytes = buildWave(plain());
  EXPECT_EQ(loadSoundFrom(-1, openRiffMemory(bytes.data(), bytes.size()), "x.wav", 1), -1);
}

TEST_F(WaveLoaderTest, SixteenByteFormatTakesCbSizeFromTheNextChunkHeader) {
  std::string path = scratch.write("plain.wav", buildWave(plain()));
  checkLoad(path, plain().data, "plain");
  const WatchedBuffer* made = watchedBuffer(soundModule().soundSlots[2]);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->format.extraSize, 'd' | 'a' << 8) << "the first two letters of \"data\"";
}

TEST_F(WaveLoaderTest, MissingFileReleasesNothingBeforeTheBox) {
  SoundObjectCounts before = soundObjectCounts();
  std::string name = "does-not-exist.wav";
  expectSoundError([&] { loadSound(2, name.c_str(), 1); }, "beim laden von " + name);
  EXPECT_EQ(box().objects.buffers, before.buffers);
  EXPECT_EQ(box().objects.devices, 1);
  EXPECT_NE(soundModule().soundSlots[1], nullptr);
}

TEST_F(WaveLoaderTest, AShortFileLeavesTheRestOfTheBufferSilent) {
  WaveLayout shortFile = plain();
  shortFile.claimedDataBytes = static_cast<uint32_t>(shortFile.data.size() + 1000);
  std::vector<uint8_t> want = shortFile.data;
  want.resize(want.size() + 1000, silence8Bit);
  checkLoad(scratch.write("short.wav", buildWave(shortFile)), want, "8-bit");

  // 16-bit silence is 0.
  closeSound();
  soundModule() = SoundModule{};
  createSoundSlots();
  setSoundFormat(2, 11025, 16);
  ASSERT_EQ(openSound(nullptr), 0);
  WaveLayout short16 = plain();
  short16.bitsPerSample = 16;
  short16.data = patternSamples(short16, frames);
  short16.claimedDataBytes = static_cast<uint32_t>(short16.data.size() + 400);
  want = short16.data;
  want.resize(want.size() + 400, 0);
  checkLoad(scratch.write("short16.wav", buildWave(short16)), want, "16-bit");
}

TEST_F(WaveLoaderTest, ABufferThatCannotBeLockedEndsTheProgram) {
  std::string path = scratch.write("plain.wav", buildWave(plain()));
  injectSoundFailure(SoundCall::LockBuffer, soundErrorBusy);
  int32_t filesBefore = openFileCount();
  expectSoundError([&] { loadSound(2, path.c_str(), 1); }, "kann Soundbuffer nicht benutzen");
  EXPECT_EQ(box().openFiles, filesBefore);
}

// sox writes its own layout of the same formats; its raw output is the reference samples.
class SoxFilesTest : public WaveLoaderTest {
 protected:
  void SetUp() override {
    if (std::system("sox --version > /dev/null 2>&1") != 0) {
      GTEST_SKIP() << "sox is not installed";
    }
    WaveLoaderTest::SetUp();
  }

  std::string makeWithSox(const std::string& name, const std::string& format) {
    std::string path = scratch.path + "/" + name;
    std::string command =
        "sox -n -D " + format + " '" + path + "' synth 0.05 sine 440 sine 660 gain -3 2> /dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return path;
  }

  std::vector<uint8_t> rawSamples(const std::string& path) {
    std::string raw = path + ".raw";
    std::string command = "sox -D '" + path + "' -t u8 '" + raw + "' 2> /dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return readWholeFile(raw);
  }
};

TEST_F(SoxFilesTest, FilesMadeBySox) {
  struct SoxCase {
    const char* name;
    const char* format;
    const char* messageAfterName;  // nullptr: loads
  };
  const SoxCase cases[] = {
      {"sox-game.wav", "-r 11025 -c 2 -b 8 -e unsigned", nullptr},
      {"sox-alaw.wav", "-r 11025 -c 2 -e a-law", " hat kein PCM-Format!"},
      {"sox-mono.wav", "-r 11025 -c 1 -b 8 -e unsigned", " Channels?"},
      {"sox-22050.wav", "-r 22050 -c 2 -b 8 -e unsigned", " Samplingrate?"},
      {"sox-16bit.wav", "-r 11025 -c 2 -b 16 -e signed", " Bits / Sample?"},
      {"sox-mono-22050.wav", "-r 22050 -c 1 -b 8 -e unsigned", " Channels?"},
  };
  for (const SoxCase& c : cases) {
    TearDown();
    SetUp();
    std::string path = makeWithSox(c.name, c.format);
    if (c.messageAfterName == nullptr) {
      checkLoad(path, rawSamples(path), c.name);
    } else {
      checkFailure(path, path + c.messageAfterName, Released::Everything, c.name);
    }
  }
}

}  // namespace
