// Whole programs recorded and replayed in memory: a 900-second demo made here with a clock
// that moves one frame per retrace, a game steered with the arrow keys, a recording cut short,
// and recordings that are not recordings, each run through the command line as the programs
// run it.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "apps/command_line.h"
#include "apps/editions.h"
#include "apps/recorded_run.h"
#include "display/screen.h"
#include "game/constants.h"
#include "input/input.h"
#include "platform/pending_input.h"
#include "record/journal_format.h"
#include "record/run_summary.h"
#include "tests/display/test_platform.h"

namespace {

int32_t noSound(int32_t) {
  return 0;
}
int32_t noSounds(int32_t, int32_t) {
  return 0;
}
int32_t noDevice(void*) {
  return 0;
}
int32_t noLoad(int32_t, const char*, int32_t) {
  return 0;
}
int32_t noClose() {
  return 0;
}
void noSlots() {}
void anyFormat(uint16_t, uint32_t, uint16_t) {}
const SoundService quietSound = {noSlots, anyFormat, noDevice, noLoad, noSound, noSounds, noClose};

// The two programs' own editions, the full one with a sound service that does nothing.
const Edition& silent = tabloEdition;
const Edition full = [] {
  Edition withQuietSound = tablo2Edition;
  withQuietSound.sound = &quietSound;
  return withQuietSound;
}();

constexpr int64_t frameNs = 16666667;
constexpr int64_t clockOrigin = 123456789012345;
constexpr int64_t fullDemoFrames = 54000;

// The frame the run is at, counted from the start of the program under test.
int64_t firstRetrace = 0;
int64_t frameNow() {
  return testRetraces() - firstRetrace;
}

// A display at 60 frames per second: the clock moves on with the retraces.
int64_t frameClock() {
  return clockOrigin + frameNow() * frameNs;
}

// A player who holds the arrow keys for a while each, then presses Escape.
void playerAtThePause(int32_t) {
  struct Hold {
    int64_t from;
    int64_t to;
    int32_t scanCode;
  };
  constexpr Hold holds[] = {
      {400, 520, scanUp}, {600, 640, scanLeft}, {700, 760, scanRight}, {800, 1000, scanDown}};
  constexpr int64_t escapeFrame = 1500;
  std::lock_guard lock(pendingInputLock);
  const int64_t frame = frameNow();
  for (const Hold& hold : holds) {
    setKeyState(hold.scanCode, frame >= hold.from && frame < hold.to);
  }
  if (frame == escapeFrame) {
    pushKey(escapeKey);
  }
}
void noPause(int32_t) {}

// The player above, who also pauses the game with P at frame 300 for 200 of the paused
// game's pauses (2 s of its clock), and a clock that moves on with those pauses too.
int64_t pausedPauses = 0;
int64_t pausingClock() {
  return frameClock() + pausedPauses * 10000000;
}
void playerWhoPauses(int32_t ms) {
  playerAtThePause(ms);
  std::lock_guard lock(pendingInputLock);
  if (playPaused()) {
    if (++pausedPauses == 200) {
      pushKey('P');
    }
  } else if (frameNow() == 300 && pausedPauses == 0) {
    pushKey('p');
  }
}

// Files of this process's own, for tests run side by side from more than one build; removed
// at the end of the test.
struct TemporaryFiles {
  std::vector<std::string> paths;
  std::string operator()(const std::string& name) {
    paths.push_back(::testing::TempDir() + std::to_string(getpid()) + "-" + name);
    return paths.back();
  }
  ~TemporaryFiles() {
    for (const std::string& path : paths) {
      std::remove(path.c_str());
    }
  }
};

// Runs the program with these arguments, its summary line going into `summaryFile`.
[[noreturn]] void runWith(const Edition& edition, std::vector<const char*> args,
                          const std::string& summaryFile) {
  if (std::freopen(summaryFile.c_str(), "w", stdout) == nullptr) {
    std::perror(summaryFile.c_str());
    std::_Exit(1);
  }
  firstRetrace = testRetraces();
  args.insert(args.begin(), "Tablo");
  runProgram(edition, int(args.size()), const_cast<char**>(args.data()));
}

// A run in memory with the answers waiting in the key queue.
[[noreturn]] void recordInMemory(const Edition& edition, const std::string& answers,
                                 void (*pause)(int32_t), const std::string& recording,
                                 const std::string& summaryFile, int64_t (*clock)() = frameClock) {
  useTestPlatform(pause, clock);
  {
    std::lock_guard lock(pendingInputLock);
    for (char key : answers) {
      pushKey(key);
    }
  }
  runWith(edition, {"--record", recording.c_str()}, summaryFile);
}

[[noreturn]] void replayHeadless(const Edition& edition, const std::string& recording,
                                 const std::string& summaryFile) {
  runWith(edition, {"--replay", recording.c_str(), "--headless"}, summaryFile);
}

struct Summary {
  int64_t frames = 0;
  std::string score;
  uint64_t sixtieth = 0;
  uint64_t final = 0;
};

// How the line ends: a run with a player or a display says how long it took, a headless replay
// how fast it went.
enum class Measure { Seconds, ReplaySpeed };

Summary readSummary(const std::string& file, Measure measure) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  Summary s;
  char score[32] = {};
  unsigned long long sixtieth = 0;
  unsigned long long final = 0;
  long long frames = 0;
  int measured = 0;
  EXPECT_EQ(std::sscanf(line.c_str(), "frames %lld score %31s every-60th %llx final %llx%n",
                        &frames, score, &sixtieth, &final, &measured),
            4)
      << "summary line: " << line;
  const std::string tail = line.substr(size_t(measured));
  double value = -1;
  char unit[16] = {};
  int end = 0;
  if (measure == Measure::Seconds) {
    EXPECT_EQ(std::sscanf(tail.c_str(), " in %lf %15s%n", &value, unit, &end), 2) << line;
    EXPECT_STREQ(unit, "s") << line;
    EXPECT_GE(value, 0) << line;
  } else {
    EXPECT_EQ(std::sscanf(tail.c_str(), " replayed at %lf %15s%n", &value, unit, &end), 2) << line;
    EXPECT_STREQ(unit, "frames/s") << line;
    EXPECT_GT(value, 0) << line;
  }
  EXPECT_EQ(size_t(end), tail.size()) << "nothing after the measure: " << line;
  s.frames = frames;
  s.score = score;
  s.sixtieth = sixtieth;
  s.final = final;
  return s;
}

void expectSameRun(const Summary& a, const Summary& b) {
  EXPECT_EQ(a.frames, b.frames);
  EXPECT_EQ(a.score, b.score);
  EXPECT_EQ(a.sixtieth, b.sixtieth);
  EXPECT_EQ(a.final, b.final);
}

// The picture the closing sequence leaves: all black.
uint64_t blackPictureDigest(int32_t width, int32_t height) {
  ScreenContext black;
  black.width = width;
  black.height = height;
  black.pages = {std::vector<uint32_t>(size_t(width) * height, closingColour)};
  return pictureDigest(black);
}

std::vector<uint8_t> fileBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// The first bytes of a recording up to the end of the record that holds tick `ticks`.
std::vector<uint8_t> cutAfterTick(const std::vector<uint8_t>& bytes, uint64_t ticks) {
  TickReader reader;
  reader.bytes = bytes;
  reader.position = checkJournal(bytes, "Tablo").journalStart;
  InputTick kind = InputTick::Frame;
  FrameInput input;
  RunEndRecord end;
  std::string problem;
  while (reader.ticks < ticks && nextTick(reader, kind, input, end, problem) == TickRead::Tick) {
  }
  return {bytes.begin(), bytes.begin() + ptrdiff_t(reader.position)};
}

// The digest of the 60th frames of the 900-second demo below. It is the same in every build
// of the same game, with and without the sanitizers; a change to what the game draws or how
// it plays changes it.
constexpr uint64_t demoSixtiethDigest = 0x680c9a6f75c01748;

TEST(WholeRunDeathTest, ANineHundredSecondDemoReplaysHeadlessToItsClosingSequence) {
  TemporaryFiles temporaryFile;
  const std::string recording = temporaryFile("demo.rec");
  const std::string recorded = temporaryFile("demo-recorded.txt");
  const std::string replayed = temporaryFile("demo-replayed.txt");
  // Playfield 1 (640 x 480), demo.
  EXPECT_EXIT(recordInMemory(silent, "1\r0\r", noPause, recording, recorded),
              testing::ExitedWithCode(0), "^$");
  EXPECT_EXIT(replayHeadless(silent, recording, replayed), testing::ExitedWithCode(0), "^$");

  const Summary run = readSummary(recorded, Measure::Seconds);
  expectSameRun(readSummary(replayed, Measure::ReplaySpeed), run);
  // 900 s at 60 frames per second, the opening's walk home, the closing outlines.
  EXPECT_GE(run.frames, fullDemoFrames);
  EXPECT_LE(run.frames, fullDemoFrames + 600);
  EXPECT_EQ(run.final, blackPictureDigest(640, 480));
  EXPECT_EQ(run.sixtieth, demoSixtiethDigest) << std::hex << run.sixtieth;
  EXPECT_LE(fileBytes(recording).size(), size_t{1} << 20);
  // The recording says how the run ended: the play time ran out, status 0.
  const JournalCheck check = checkJournal(fileBytes(recording), "Tablo");
  ASSERT_TRUE(check.ended);
  EXPECT_EQ(check.end, (RunEndRecord{RunEnd::TimeLimit, 0, ""}));
  std::printf("%lld frames, a recording of %zu bytes\n", static_cast<long long>(run.frames),
              fileBytes(recording).size());
}

TEST(WholeRunDeathTest, AGameSteeredWithTheArrowKeysReplaysFrameForFrame) {
  TemporaryFiles temporaryFile;
  const std::string recording = temporaryFile("game.rec");
  const std::string recorded = temporaryFile("game-recorded.txt");
  const std::string replayed = temporaryFile("game-replayed.txt");
  const std::string again = temporaryFile("game-again.txt");
  // Playfield 3 (1024 x 768), game.
  EXPECT_EXIT(recordInMemory(full, "3\r1\r", playerAtThePause, recording, recorded),
              testing::ExitedWithCode(0), "^$");
  EXPECT_EXIT(replayHeadless(full, recording, replayed), testing::ExitedWithCode(0), "^$");
  EXPECT_EXIT(replayHeadless(full, recording, again), testing::ExitedWithCode(0), "^$");

  const Summary run = readSummary(recorded, Measure::Seconds);
  expectSameRun(readSummary(replayed, Measure::ReplaySpeed), run);
  expectSameRun(readSummary(again, Measure::ReplaySpeed), run);
  const JournalCheck check = checkJournal(fileBytes(recording), "Tablo2");
  ASSERT_TRUE(check.ended);
  EXPECT_EQ(check.end, (RunEndRecord{RunEnd::Escape, 0, ""}));
  EXPECT_GT(run.frames, 1500);
  EXPECT_LT(run.frames, 2500);
  EXPECT_EQ(run.final, blackPictureDigest(1024, 768));
}

// The most Poll ticks in a row between two frames of a recording.
uint64_t longestPollsBetweenFrames(const std::vector<uint8_t>& bytes) {
  TickReader reader;
  reader.bytes = bytes;
  reader.position = checkJournal(bytes, "Tablo2").journalStart;
  InputTick kind = InputTick::Frame;
  FrameInput input;
  RunEndRecord end;
  std::string problem;
  uint64_t longest = 0;
  uint64_t polls = 0;
  bool framesBegun = false;
  while (nextTick(reader, kind, input, end, problem) == TickRead::Tick) {
    if (kind == InputTick::Frame) {
      longest = framesBegun ? std::max(longest, polls) : 0;
      framesBegun = true;
      polls = 0;
    } else {
      ++polls;
    }
  }
  return longest;
}

TEST(WholeRunDeathTest, APausedGameReplaysToTheSameDigests) {
  TemporaryFiles temporaryFile;
  const std::string recording = temporaryFile("paused.rec");
  const std::string unpausedRecording = temporaryFile("unpaused.rec");
  const std::string unpaused = temporaryFile("unpaused.txt");
  const std::string recorded = temporaryFile("paused-recorded.txt");
  const std::string replayed = temporaryFile("paused-replayed.txt");
  EXPECT_EXIT(recordInMemory(full, "3\r1\r", playerAtThePause, unpausedRecording, unpaused),
              testing::ExitedWithCode(0), "^$");
  EXPECT_EXIT(recordInMemory(full, "3\r1\r", playerWhoPauses, recording, recorded, pausingClock),
              testing::ExitedWithCode(0), "^$");
  EXPECT_EXIT(replayHeadless(full, recording, replayed), testing::ExitedWithCode(0), "^$");

  const Summary run = readSummary(recorded, Measure::Seconds);
  expectSameRun(readSummary(replayed, Measure::ReplaySpeed), run);
  // Nothing is drawn while paused and the paused time does not count: the same game as
  // without the pause, frame for frame.
  expectSameRun(run, readSummary(unpaused, Measure::Seconds));
  // The pause itself: the paused game's 200 polls (the last one brings the P that resumes)
  // and the next frame's own pause.
  EXPECT_EQ(longestPollsBetweenFrames(fileBytes(recording)), 201u);
  const std::vector<uint8_t> unpausedBytes = fileBytes(unpausedRecording);
  ASSERT_FALSE(unpausedBytes.empty());
  EXPECT_LT(longestPollsBetweenFrames(unpausedBytes), 5u);
}

TEST(WholeRunDeathTest, AReplayOfACutRecordingEndsAsEscapeWouldEndIt) {
  TemporaryFiles temporaryFile;
  const std::string recording = temporaryFile("cut.rec");
  const std::string cut = temporaryFile("cut-short.rec");
  const std::string recorded = temporaryFile("cut-recorded.txt");
  const std::string replayed = temporaryFile("cut-replayed.txt");
  EXPECT_EXIT(recordInMemory(silent, "1\r0\r", playerAtThePause, recording, recorded),
              testing::ExitedWithCode(0), "^$");
  // What a run that crashed halfway would leave.
  const std::vector<uint8_t> bytes = fileBytes(recording);
  writeFile(cut, cutAfterTick(bytes, checkJournal(bytes, "Tablo").ticks / 2));
  EXPECT_EXIT(replayHeadless(silent, cut, replayed), testing::ExitedWithCode(0),
              "^[^\n]*: " + cut + ": the recording was cut short; the replay ends here\n$");

  const Summary whole = readSummary(recorded, Measure::Seconds);
  const Summary shortened = readSummary(replayed, Measure::ReplaySpeed);
  EXPECT_LT(shortened.frames, whole.frames);
  EXPECT_GT(shortened.frames, 500);
  EXPECT_EQ(shortened.final, blackPictureDigest(640, 480));
}

struct BadRecording {
  const char* what;
  std::vector<uint8_t> bytes;
  const char* message;
};

std::vector<uint8_t> withBytes(std::vector<uint8_t> bytes, std::initializer_list<uint8_t> more) {
  bytes.insert(bytes.end(), more);
  return bytes;
}

std::vector<uint8_t> recordingHeaderVersion(uint8_t version) {
  std::vector<uint8_t> bytes = journalHeader("Tablo");
  bytes[8] = version;
  return bytes;
}

std::vector<uint8_t> firstBytes(std::vector<uint8_t> bytes, size_t count) {
  bytes.resize(count);
  return bytes;
}

TEST(WholeRunDeathTest, ABadRecordingIsNamedOnOneLineAndEndsWithStatus2) {
  const std::vector<uint8_t> header = journalHeader("Tablo");
  const BadRecording cases[] = {
      {"empty", {}, "is empty"},
      {"another program", journalHeader("Tablo2"), "is a recording of Tablo2, not of Tablo"},
      {"the first format", recordingHeaderVersion(1),
       "is a recording of format version 1; this program reads versions 2 and 3"},
      {"another version", recordingHeaderVersion(7), "is a recording of format version 7"},
      {"cut in the header", firstBytes(header, 11), "ends inside its header"},
      // A frame tick with one key whose code is cut off.
      {"cut in a tick", withBytes(header, {0x04, 0x01, 0x80}), "ends inside the record"},
      {"a run of 2^31 polls", withBytes(header, {0x02, 0x80, 0x80, 0x80, 0x80, 0x08, 0x00}),
       "claims more ticks than a recording can hold"},
  };
  TemporaryFiles temporaryFile;
  const std::string path = temporaryFile("bad.rec");
  const std::string summary = temporaryFile("bad.txt");
  for (const BadRecording& c : cases) {
    writeFile(path, c.bytes);
    const std::string line = "^[^\n]*: " + path + ": " + c.message + "[^\n]*\n$";
    EXPECT_EXIT(replayHeadless(silent, path, summary), testing::ExitedWithCode(2), line) << c.what;
  }
}

}  // namespace
