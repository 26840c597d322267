// Recordings: the byte format and its reader fed broken and hostile bytes, and recording and
// replaying the reads at the seam, on a screen in memory with a clock of the test's own.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "display/input.h"
#include "record/journal.h"
#include "record/journal_format.h"
#include "record/run_summary.h"
#include "tests/display/memory_screen.h"

namespace {

std::vector<uint8_t> recordingOf(std::string_view program, const std::vector<JournalRun>& runs) {
  std::vector<uint8_t> bytes = journalHeader(program);
  for (const JournalRun& run : runs) {
    appendRun(bytes, run);
  }
  return bytes;
}

std::vector<uint8_t> withBytes(std::vector<uint8_t> bytes, std::initializer_list<uint8_t> more) {
  bytes.insert(bytes.end(), more);
  return bytes;
}

std::vector<JournalRun> runsOf(const std::vector<uint8_t>& bytes) {
  JournalCheck check = checkJournal(bytes, "Tablo");
  EXPECT_TRUE(check.ok) << check.problem;
  JournalReader reader{bytes, check.journalStart};
  std::vector<JournalRun> runs;
  JournalRun run;
  std::string problem;
  while (nextRun(reader, run, problem) == RunRead::Run) {
    runs.push_back(run);
  }
  return runs;
}

// --- The format ------------------------------------------------------------------------

TEST(JournalFormat, RunsComeBackAsWritten) {
  const std::vector<JournalRun> runs = {
      {ReadKind::Timer, 0, 1},
      {ReadKind::Timer, 127, 31},
      {ReadKind::Timer, 128, 32},
      {ReadKind::Timer, UINT64_MAX, 1},
      {ReadKind::Key, 0, 1000},
      {ReadKind::Key, 27, 1},
      {ReadKind::Key, extendedKey(scanUp), 2},
      {ReadKind::Key, closeKeyCode, 1},
      {ReadKind::KeyDown, 1, 4},
      {ReadKind::KeyDown, 0, journalReadLimit - 1074},  // the whole limit in all
      {ReadKind::KeyEvent, 1, 1},
  };
  const std::vector<uint8_t> bytes = recordingOf("Tablo", runs);
  EXPECT_EQ(runsOf(bytes), runs);
  EXPECT_EQ(checkJournal(bytes, "Tablo").reads, journalReadLimit);
}

TEST(JournalFormat, ShortRunsTakeOneByteAndAnEmptyKeyReadTwo) {
  std::vector<uint8_t> bytes;
  appendRun(bytes, {ReadKind::KeyDown, 0, 4});
  EXPECT_EQ(bytes.size(), 1u);
  appendRun(bytes, {ReadKind::Key, 0, 1});
  EXPECT_EQ(bytes.size(), 3u);
}

struct HostileCase {
  const char* what;
  std::vector<uint8_t> bytes;
  const char* problem;  // the start of the problem's text
};

std::vector<uint8_t> header = journalHeader("Tablo");

std::vector<uint8_t> firstBytes(const std::vector<uint8_t>& bytes, size_t count) {
  return {bytes.begin(), bytes.begin() + count};
}

std::vector<uint8_t> withVersion(uint8_t version) {
  std::vector<uint8_t> bytes = header;
  bytes[8] = version;
  return bytes;
}

// A timer run of one read whose value takes three bytes, cut after its second.
std::vector<uint8_t> cutInTheJournal() {
  std::vector<uint8_t> bytes = recordingOf("Tablo", {{ReadKind::Timer, 1 << 20, 1}});
  bytes.pop_back();
  return bytes;
}

const std::vector<HostileCase> hostileCases = {
    {"empty", {}, "is empty"},
    {"another file type", {'G', 'I', 'F', '8', '9', 'a', 1, 2, 3, 4}, "is not a recording"},
    {"another program", journalHeader("Tablo2"), "is a recording of Tablo2, not of Tablo"},
    {"an unprintable program name", withBytes(firstBytes(header, 9), {2, 0x1B, '['}),
     "is a recording of another program"},
    {"another version", withVersion(2), "is a recording in format version 2"},
    {"cut in the magic", firstBytes(header, 5), "ends inside its header"},
    {"cut before the name", firstBytes(header, 10), "ends inside its header"},
    {"cut in the name", firstBytes(header, 12), "ends inside its header"},
    {"a name of no length", withBytes(firstBytes(header, 9), {0}), "has a malformed header"},
    {"cut in the journal", cutInTheJournal(), "ends inside the read at byte 15"},
    {"cut in a count", withBytes(header, {0x02, 0x80}), "ends inside the read"},
    {"a count of 2^31", withBytes(header, {0x02, 0x80, 0x80, 0x80, 0x80, 0x08}),
     "claims more reads than a recording can hold (2147483648"},
    {"counts that add up beyond the limit",
     recordingOf("Tablo", {{ReadKind::KeyDown, 0, journalReadLimit}, {ReadKind::Key, 0, 1}}),
     "claims more reads than a recording can hold (1"},
    {"a count of 0", withBytes(header, {0x02, 0x00}), "holds an empty run"},
    {"a key code no key gives", recordingOf("Tablo", {{ReadKind::Key, 0x1234, 1}}),
     "holds a key code that no key gives"},
    {"a key code beyond 16 bits", recordingOf("Tablo", {{ReadKind::Key, 0x1FFFF, 1}}),
     "holds a key code that no key gives"},
    {"an answer on a timer read", withBytes(header, {0x0C, 0x00}), "holds a malformed read"},
    {"a number of eleven bytes",
     withBytes(header, {0x08, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00}),
     "holds a number too large"},
    {"a number beyond 64 bits",
     withBytes(header, {0x08, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x02}),
     "holds a number too large"},
};

TEST(JournalFormat, HostileRecordingsAreRefusedWithTheirProblem) {
  for (const HostileCase& c : hostileCases) {
    JournalCheck check = checkJournal(c.bytes, "Tablo");
    EXPECT_FALSE(check.ok) << c.what;
    EXPECT_EQ(check.problem.rfind(c.problem, 0), 0u) << c.what << ": " << check.problem;
  }
}

TEST(JournalFormat, EveryCutOfARecordingIsAWholeOneOrRefused) {
  std::vector<uint8_t> whole = header;
  std::vector<size_t> runEnds = {whole.size()};
  for (const JournalRun& run : std::vector<JournalRun>{{ReadKind::Key, 0, 40},
                                                       {ReadKind::Key, extendedKey(75), 1},
                                                       {ReadKind::Timer, 999999999999, 1},
                                                       {ReadKind::KeyDown, 1, 100},
                                                       {ReadKind::Timer, 16666667, 1}}) {
    appendRun(whole, run);
    runEnds.push_back(whole.size());
  }
  for (size_t size = 0; size <= whole.size(); ++size) {
    JournalCheck check = checkJournal(firstBytes(whole, size), "Tablo");
    bool atRunEnd = std::find(runEnds.begin(), runEnds.end(), size) != runEnds.end();
    EXPECT_EQ(check.ok, atRunEnd) << size << " bytes: " << check.problem;
    EXPECT_EQ(check.ok, check.problem.empty()) << size << " bytes";
  }
}

// --- Recording and replaying at the seam -------------------------------------------------

// A clock that moves on by an uneven step at every look.
int64_t clockTicks = 0;
int64_t clockStep = 0;
int64_t unevenClock() {
  clockStep = clockStep * 7 % 1000003 + 16666667;
  clockTicks += clockStep;
  return clockTicks;
}

void presenterPushes(int32_t code) {
  std::lock_guard lock(screenLock);
  pushKey(code);
}

void presenterSets(int32_t scanCode, bool down) {
  std::lock_guard lock(screenLock);
  setKeyState(scanCode, down);
}

struct Reads {
  std::vector<std::string> keys;
  std::vector<int32_t> states;
  std::vector<bool> events;
  std::vector<double> times;
};

// The reads of a short run, a frame after every few: prompts polling, answers, steering.
Reads readARun() {
  Reads reads;
  for (int32_t frame = 0; frame < 12; ++frame) {
    for (int32_t poll = 0; poll < frame % 3; ++poll) {
      reads.keys.push_back(readKey());
    }
    for (int32_t scan : {scanDown, scanUp, scanRight, scanLeft}) {
      reads.states.push_back(isKeyDown(scan));
    }
    reads.events.push_back(takeKeyEvent());
    waitRetrace();
    reads.keys.push_back(readKey());
    reads.times.push_back(timerSeconds());
  }
  return reads;
}

void liveInputs(int32_t kind) {
  clockTicks = 1000000000000 * kind;
  clockStep = kind;
  for (int32_t code : {int32_t('3'), 13, extendedKey(scanUp), int32_t('0') + kind, 13}) {
    presenterPushes(code);
  }
  presenterSets(scanUp, kind == 1);
  presenterSets(scanLeft, kind != 1);
}

class JournalTest : public MemoryScreenTest {
 protected:
  void SetUp() override {
    MemoryScreenTest::SetUp();
    // Tests run side by side, from more than one build: a file of this test's own.
    path = ::testing::TempDir() + "journal_test_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_" +
           std::to_string(getpid()) + ".rec";
    setClockFunction(unevenClock);
  }
  void TearDown() override {
    stopJournal();
    setClockFunction(realClock);
    std::remove(path.c_str());
    MemoryScreenTest::TearDown();
  }

  std::vector<uint8_t> fileBytes() {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  }

  void record(const char* program = "Tablo") {
    std::string problem;
    ASSERT_TRUE(startRecording(path, program, problem)) << problem;
  }
  void replay(const char* program = "Tablo") {
    std::string problem;
    ASSERT_TRUE(startReplay(path, program, problem)) << problem;
  }

  std::string path;
};

TEST_F(JournalTest, AReplayAnswersEveryReadAsTheRecordedRunSawIt) {
  liveInputs(1);
  record();
  const Reads recorded = readARun();
  stopJournal();

  flushKeys();
  liveInputs(2);  // other keys, other states, another clock: none of them is seen
  replay();
  const Reads replayed = readARun();
  EXPECT_EQ(replayed.keys, recorded.keys);
  EXPECT_EQ(replayed.states, recorded.states);
  EXPECT_EQ(replayed.events, recorded.events);
  EXPECT_EQ(replayed.times, recorded.times);
  EXPECT_EQ(recorded.keys[0], "3");
  EXPECT_EQ(recorded.states[1], -1);  // the up arrow held
}

TEST_F(JournalTest, AfterTheLastReadTheRunEndsAsEscapeEndsIt) {
  liveInputs(1);
  record();
  const Reads recorded = readARun();
  stopJournal();
  replay();
  readARun();
  // Escape and Enter in turn: the frame loop ends, a waiting question is answered.
  EXPECT_EQ(readKey(), "\x1B");
  EXPECT_EQ(readKey(), "\r");
  EXPECT_EQ(readKey(), "\x1B");
  EXPECT_EQ(isKeyDown(scanEscape), -1);
  EXPECT_EQ(isKeyDown(scanUp), 0);
  EXPECT_TRUE(takeKeyEvent());
  // The clock stands at the last recorded time.
  EXPECT_EQ(timerSeconds(), recorded.times.back());
  EXPECT_EQ(timerSeconds(), recorded.times.back());
}

TEST_F(JournalTest, KeysTypedDuringAReplayAreIgnoredButEscapeEndsIt) {
  record();
  for (int32_t i = 0; i < 5; ++i) {
    readKey();
  }
  stopJournal();
  replay();
  presenterPushes('x');
  presenterSets(scanUp, true);
  EXPECT_EQ(readKey(), "");
  EXPECT_EQ(readKey(), "");
  presenterPushes(escapeKey);
  EXPECT_EQ(readKey(), "\x1B");
  EXPECT_EQ(readKey(), "\r");
}

TEST_F(JournalTest, EscapeHeldDuringAReplayEndsItToo) {
  record();
  for (int32_t i = 0; i < 5; ++i) {
    isKeyDown(scanEscape);
  }
  stopJournal();
  replay();
  EXPECT_EQ(isKeyDown(scanEscape), 0);
  presenterSets(scanEscape, true);
  EXPECT_EQ(isKeyDown(scanEscape), -1);
  presenterSets(scanEscape, false);
  EXPECT_EQ(isKeyDown(scanEscape), -1);
  EXPECT_EQ(readKey(), "\x1B");
}

TEST_F(JournalTest, EachFrameLeavesAllReadsSoFarInTheFile) {
  record();
  for (int32_t frame = 1; frame <= 3; ++frame) {
    readKey();
    isKeyDown(scanUp);
    timerSeconds();
    waitRetrace();
    JournalCheck check = checkJournal(fileBytes(), "Tablo");
    ASSERT_TRUE(check.ok) << check.problem;
    EXPECT_EQ(check.reads, uint64_t(3 * frame));
  }
}

using JournalDeathTest = JournalTest;

TEST_F(JournalDeathTest, ARunThatCrashesKeepsItsReadsUpToItsLastFrame) {
  auto crashInTheFourthFrame = [this] {
    record();
    for (int32_t frame = 1; frame <= 4; ++frame) {
      readKey();
      isKeyDown(scanUp);
      timerSeconds();
      if (frame < 4) {
        waitRetrace();
      }
    }
    std::abort();
  };
  EXPECT_DEATH(crashInTheFourthFrame(), "");
  JournalCheck check = checkJournal(fileBytes(), "Tablo");
  ASSERT_TRUE(check.ok) << check.problem;
  // The fourth frame's reads too if a second had passed since the last write.
  EXPECT_GE(check.reads, 9u);
  EXPECT_LE(check.reads, 12u);
}

TEST_F(JournalTest, ReadsWithoutFramesReachTheFileWithinASecondOrSo) {
  record();
  uint64_t reads = 0;
  JournalCheck check;
  // The prompt polls without frames; the file catches up by itself.
  for (int32_t attempt = 0; attempt < 1000 && check.reads < 1; ++attempt) {
    readKey();
    ++reads;
    realSleep(10);
    check = checkJournal(fileBytes(), "Tablo");
  }
  EXPECT_TRUE(check.ok) << check.problem;
  EXPECT_GE(check.reads, 1u);
  EXPECT_LE(check.reads, reads);
}

TEST_F(JournalTest, RepeatedReadsAreKeptAsRuns) {
  record();
  for (int32_t i = 0; i < 5000; ++i) {
    readKey();
  }
  for (int32_t frame = 0; frame < 100; ++frame) {
    for (int32_t i = 0; i < 4; ++i) {
      isKeyDown(scanUp);
    }
    readKey();
    timerSeconds();
    waitRetrace();
  }
  stopJournal();
  // A frame's four key states take one byte, its empty key read two, its timer read five.
  EXPECT_LE(fileBytes().size(), header.size() + 20 + 100 * 8);
}

TEST_F(JournalTest, AReplayOfAnotherProgramOrOfNoFileIsRefusedAndNamesTheFile) {
  record("Tablo2");
  stopJournal();
  std::string problem;
  EXPECT_FALSE(startReplay(path, "Tablo", problem));
  EXPECT_EQ(problem, path + ": is a recording of Tablo2, not of Tablo");
  EXPECT_FALSE(startReplay(path + ".missing", "Tablo", problem));
  EXPECT_EQ(problem, path + ".missing: cannot be read: No such file or directory");
  EXPECT_FALSE(startRecording(::testing::TempDir(), "Tablo", problem));
  EXPECT_NE(problem.find("cannot be written"), std::string::npos) << problem;
}

TEST_F(JournalDeathTest, AReplayThatDoesNotMatchTheRunEndsWithStatus2) {
  record();
  timerSeconds();
  stopJournal();
  auto readAKeyInstead = [this] {
    replay();
    readKey();
  };
  EXPECT_EXIT(readAKeyInstead(), testing::ExitedWithCode(2),
              "the recording does not match this run: at read 1 it holds the timer, the game "
              "reads the key queue\n$");
}

// --- The summary -----------------------------------------------------------------------

TEST_F(JournalTest, FramesAreTheRetracesAndEverySixtiethPictureCounts) {
  record();
  for (int32_t frame = 0; frame < 59; ++frame) {
    waitRetrace();
  }
  EXPECT_EQ(runSummary().frames, 59);
  EXPECT_EQ(runSummary().sixtiethFramesDigest, 0u);
  waitRetrace();
  const uint64_t blank = runSummary().sixtiethFramesDigest;
  EXPECT_NE(blank, 0u);
  stopJournal();

  // The same frames over a picture one pixel apart give another digest.
  record();
  pixelRow(screen(), 479)[639] ^= 1;
  for (int32_t frame = 0; frame < 60; ++frame) {
    waitRetrace();
  }
  EXPECT_EQ(runSummary().frames, 60);
  EXPECT_NE(runSummary().sixtiethFramesDigest, blank);
}

TEST_F(JournalTest, ThePictureDigestTellsPicturesAndSizesApart) {
  const uint64_t blank = pictureDigest(screen());
  EXPECT_EQ(pictureDigest(screen()), blank);
  pixelRow(screen(), 0)[0] ^= 0x00010000;
  EXPECT_NE(pictureDigest(screen()), blank);
  pixelRow(screen(), 0)[0] ^= 0x00010000;
  ScreenContext taller = screen();
  taller.width = 480;
  taller.height = 640;
  EXPECT_NE(pictureDigest(taller), blank);
}

}  // namespace
