// Recordings: the byte format of ticks and its reader fed broken and hostile bytes, and
// recording and replaying the ticks at the seam with a clock of the test's own, the file's
// faults (a start that fails, a full disk) and the ways a run ends.

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "display/screen.h"
#include "input/input.h"
#include "platform/display_lost.h"
#include "platform/pending_input.h"
#include "platform/platform.h"
#include "platform/program_exit.h"
#include "record/journal.h"
#include "record/journal_format.h"
#include "tests/display/test_platform.h"

namespace {

FrameInput inputOf(std::initializer_list<int32_t> keys, std::initializer_list<int32_t> held,
                   int64_t ticks, bool focused = true) {
  FrameInput input;
  for (int32_t key : keys) {
    addFrameKey(input, key);
  }
  for (int32_t scan : held) {
    input.held.set(size_t(scan));
  }
  input.ticks = ticks;
  input.focused = focused;
  return input;
}

struct Tick {
  InputTick kind;
  FrameInput input;
  bool operator==(const Tick&) const = default;
};

std::vector<uint8_t> recordingOf(const std::vector<Tick>& ticks, const RunEndRecord* end) {
  std::vector<uint8_t> bytes = journalHeader("Tablo");
  TickWriter writer;
  for (const Tick& tick : ticks) {
    appendTick(writer, bytes, tick.kind, tick.input);
  }
  if (end != nullptr) {
    appendRunEnd(writer, bytes, *end);
  } else {
    closeIdleRun(writer, bytes);
  }
  return bytes;
}

struct ReadBack {
  std::vector<Tick> ticks;
  TickRead last = TickRead::Broken;
  RunEndRecord end;
};

ReadBack readBack(const std::vector<uint8_t>& bytes) {
  ReadBack back;
  TickReader reader;
  reader.bytes = bytes;
  reader.position = checkJournal(bytes, "Tablo").journalStart;
  Tick tick{InputTick::Frame, {}};
  std::string problem;
  while ((back.last = nextTick(reader, tick.kind, tick.input, back.end, problem)) ==
         TickRead::Tick) {
    back.ticks.push_back(tick);
  }
  return back;
}

TEST(JournalFormat, TicksComeBackWithTheirKeysStatesFocusAndClock) {
  const std::vector<Tick> ticks = {
      {InputTick::Poll, inputOf({'1', 13}, {}, 1000)},
      {InputTick::Frame, inputOf({}, {72, 1}, 17000)},
      {InputTick::Frame, inputOf({0x48FF}, {72}, 34000, false)},
      {InputTick::Poll, inputOf({}, {}, 35000, false)},
      {InputTick::Frame, inputOf({27}, {127}, 51000)},
  };
  const RunEndRecord end{RunEnd::SoundError, 1, "Fehler \n\nkein Ton."};
  const ReadBack back = readBack(recordingOf(ticks, &end));
  EXPECT_EQ(back.ticks, ticks);
  EXPECT_EQ(back.last, TickRead::End);
  EXPECT_EQ(back.end, end);
}

TEST(JournalFormat, EmptyPollsAreOneRunThatKeepsTheirTotalTime) {
  // A minute at a prompt polled every 25 ms: 2400 polls that bring nothing.
  std::vector<Tick> ticks = {{InputTick::Poll, inputOf({'3'}, {}, 5000)}};
  int64_t clock = 5000;
  for (int i = 0; i < 2400; ++i) {
    clock += 25000000 + (i % 7) * 1000;  // the real pauses are never quite even
    ticks.push_back({InputTick::Poll, inputOf({}, {}, clock)});
  }
  ticks.push_back({InputTick::Poll, inputOf({13}, {}, clock + 25000000)});
  const std::vector<uint8_t> bytes = recordingOf(ticks, nullptr);
  EXPECT_LT(bytes.size(), 60u);
  const ReadBack back = readBack(bytes);
  ASSERT_EQ(back.ticks.size(), ticks.size());
  EXPECT_EQ(back.last, TickRead::Cut);
  // The run's last poll and every tick after it have their own time again.
  EXPECT_EQ(back.ticks[2400].input.ticks, clock);
  EXPECT_EQ(back.ticks[2401], ticks[2401]);
  for (size_t i = 1; i < 2400; ++i) {
    EXPECT_EQ(back.ticks[i].input.keyCount, 0);
    EXPECT_LT(back.ticks[i - 1].input.ticks, back.ticks[i].input.ticks);
  }
}

std::vector<uint8_t> withBytes(std::initializer_list<uint8_t> more) {
  std::vector<uint8_t> bytes = journalHeader("Tablo");  // 16 bytes
  bytes.insert(bytes.end(), more);
  return bytes;
}

TEST(JournalFormat, BrokenAndHostileRecordingsAreRefusedWithTheirProblem) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* problem;
  };
  std::vector<uint8_t> firstVersion = journalHeader("Tablo");
  firstVersion[8] = 1;
  std::vector<uint8_t> cutHeader = journalHeader("Tablo");
  cutHeader.pop_back();
  std::vector<uint8_t> unknownOption = journalHeader("Tablo");
  unknownOption.back() = 0x02;
  const Case cases[] = {
      {"empty", {}, "is empty"},
      {"the first format", firstVersion,
       "is a recording of format version 1; this program reads versions 2 and 3"},
      {"another program", journalHeader("Tablo2"), "is a recording of Tablo2, not of Tablo"},
      {"cut before its options", cutHeader, "ends inside its header"},
      {"an unknown option", unknownOption, "has a malformed header"},
      {"cut in a key list", withBytes({0x04, 0x02, 0x31}), "ends inside the record at byte 16"},
      {"no keys in a key list", withBytes({0x04, 0x00, 0x00}), "holds a malformed key list"},
      {"sixteen keys", withBytes({0x05, 0x10}), "holds a malformed key list"},
      {"a key code no key gives", withBytes({0x00, 0x00, 0x04, 0x01, 0x80, 0x02, 0x00}),
       "holds a key code that no key gives at byte 18"},
      {"changes out of order", withBytes({0x08, 0xC8, 0x01, 0x00}),
       "holds key-state changes out of order"},
      {"unknown flags", withBytes({0x20, 0x00}), "holds a malformed record at byte 16"},
      {"a run of one poll", withBytes({0x02, 0x01, 0x00}), "holds a run of fewer than two ticks"},
      {"a run beyond the limit", withBytes({0x02, 0x81, 0x80, 0x80, 0x20, 0x00}),
       "claims more ticks than a recording can hold"},
      {"a number of eleven bytes",
       withBytes({0x00, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00}),
       "holds a number too large"},
      {"an end with an unknown reason", withBytes({0x03, 0x09, 0x00, 0x00}),
       "holds a malformed end"},
      {"bytes after the end", withBytes({0x03, 0x01, 0x00, 0x00, 0x00}),
       "holds more after its end at byte 20"},
  };
  for (const Case& c : cases) {
    const JournalCheck check = checkJournal(c.bytes, "Tablo");
    EXPECT_FALSE(check.ok) << c.what;
    EXPECT_NE(check.problem.find(c.problem), std::string::npos) << c.what << ": " << check.problem;
  }
}

// The header's options: two players come back as recorded, and a recording of format version 2
// (without the options byte) is still read, as one player's.
TEST(JournalFormat, TheRecordedOptionsComeBackAndTheOlderFormatIsStillRead) {
  const std::vector<uint8_t> frame = {0x00, 0x05};  // a Frame tick 5 ns on
  for (bool twoPlayers : {false, true}) {
    std::vector<uint8_t> bytes = journalHeader("Tablo", RecordedOptions{twoPlayers});
    EXPECT_EQ(bytes.back(), twoPlayers ? 1 : 0);
    bytes.insert(bytes.end(), frame.begin(), frame.end());
    const JournalCheck check = checkJournal(bytes, "Tablo");
    ASSERT_TRUE(check.ok) << check.problem;
    EXPECT_EQ(check.options.twoPlayers, twoPlayers);
    EXPECT_EQ(check.ticks, 1u);
  }
  std::vector<uint8_t> older = journalHeader("Tablo", RecordedOptions{true});
  older[8] = 2;
  older.back() = frame[0];  // no options byte: the ticks follow the name
  older.push_back(frame[1]);
  const JournalCheck check = checkJournal(older, "Tablo");
  ASSERT_TRUE(check.ok) << check.problem;
  EXPECT_FALSE(check.options.twoPlayers);
  EXPECT_EQ(check.ticks, 1u);
  EXPECT_EQ(check.journalStart, 15u);
}

// --- At the seam ---------------------------------------------------------------------------

int64_t testClock = 0;
int64_t theTestClock() {
  return testClock;
}
void advanceClock(int32_t ms) {
  testClock += int64_t(ms) * 1000000 + 1234;
}

std::string temporaryPath(const std::string& name) {
  return ::testing::TempDir() + std::to_string(getpid()) + "-journal-" + name;
}

std::vector<uint8_t> fileBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

class JournalSeam : public ::testing::Test {
 protected:
  void SetUp() override {
    testClock = 1000000000;
    useTestPlatform(advanceClock, theTestClock);
    flushKeys();
  }
  void TearDown() override {
    stopJournal();
    useStartPlatform();
    flushKeys();
    std::remove(path.c_str());
  }
  std::string path = temporaryPath(::testing::UnitTest::GetInstance()->current_test_info()->name());
};

void type(int32_t code) {
  std::lock_guard lock(pendingInputLock);
  pushKey(code);
}
void hold(int32_t scan, bool down) {
  std::lock_guard lock(pendingInputLock);
  setKeyState(scan, down);
}

struct Seen {
  std::vector<std::string> keys;
  std::vector<int32_t> down;
  std::vector<double> times;
  bool operator==(const Seen&) const = default;
};

// A prompt answered, then frames with a key held and a tap; `extraReads` reads the keys and
// the timer more often, as a later game might.
Seen scriptedRun(bool live, bool extraReads) {
  Seen seen;
  if (live) {
    type('2');
    type(13);
  }
  for (int i = 0; i < 5; ++i) {
    sleepMs(25);
    seen.keys.push_back(readKey());
  }
  for (int frame = 0; frame < 30; ++frame) {
    sleepMs(1);
    if (live) {
      hold(scanUp, frame >= 5 && frame < 12);
      if (frame == 20) {
        hold(scanLeft, true);  // a tap: pressed and let go before the frame's tick
        hold(scanLeft, false);
      }
    }
    if (extraReads) {
      isKeyDown(scanDown);
      timerSeconds();
      takeKeyEvent();
    }
    advanceClock(16);
    takeFrameInput(InputTick::Frame);
    seen.down.push_back(isKeyDown(scanUp) * 2 + isKeyDown(scanLeft));
    seen.times.push_back(timerSeconds());
  }
  return seen;
}

TEST_F(JournalSeam, ARecordingDoesNotDependOnHowOftenTheGameReads) {
  std::string problem;
  ASSERT_TRUE(startRecording(path, "Tablo", problem)) << problem;
  const Seen recorded = scriptedRun(true, false);
  stopJournal();
  const std::vector<uint8_t> plain = fileBytes(path);

  testClock = 1000000000;
  ASSERT_TRUE(startRecording(path, "Tablo", problem)) << problem;
  EXPECT_EQ(scriptedRun(true, true), recorded);
  stopJournal();
  EXPECT_EQ(fileBytes(path), plain);

  EXPECT_EQ(recorded.keys, (std::vector<std::string>{"2", "\r", "", "", ""}));
  EXPECT_EQ(recorded.down[4], 0);
  EXPECT_EQ(recorded.down[5], -2);
  EXPECT_EQ(recorded.down[20], -1);  // the tap is seen at its frame
  EXPECT_EQ(recorded.down[21], 0);

  // The replay, with other live keys and another clock, sees what the recorded run saw.
  testClock = 5;
  ASSERT_TRUE(startReplay(path, "Tablo", problem)) << problem;
  type('9');
  hold(scanDown, true);
  EXPECT_EQ(scriptedRun(false, true), recorded);
}

// The player types at the third wait for a key; each wait takes 10 ms of the clock.
int32_t keyWaits = 0;
void typeAtTheThirdWait(int32_t ms) {
  if (ms == untilKeyArrives && ++keyWaits == 3) {
    type('k');
  }
  advanceClock(ms == untilKeyArrives ? 10 : ms);
}

// A replay's ticks bring the recorded keys: its waits for a key do not wait for the player.
TEST_F(JournalSeam, AReplayDoesNotWaitForThePlayersKeys) {
  useTestPlatform(typeAtTheThirdWait, theTestClock);
  keyWaits = 0;
  std::string problem;
  ASSERT_TRUE(startRecording(path, "Tablo", problem)) << problem;
  sleepMs(waitForKeyMs);
  EXPECT_EQ(readKey(), "k");
  EXPECT_EQ(keyWaits, 3);
  takeFrameInput(InputTick::Frame);
  stopJournal();

  keyWaits = 0;
  ASSERT_TRUE(startReplay(path, "Tablo", problem)) << problem;
  sleepMs(waitForKeyMs);
  EXPECT_EQ(readKey(), "k");
  EXPECT_EQ(keyWaits, 0);
  takeFrameInput(InputTick::Frame);
}

TEST_F(JournalSeam, ARecordingTakenAsAFrameWhereItHoldsAPollDoesNotMatch) {
  std::string problem;
  ASSERT_TRUE(startRecording(path, "Tablo", problem)) << problem;
  sleepMs(1);
  takeFrameInput(InputTick::Frame);
  stopJournal();
  ASSERT_TRUE(startReplay(path, "Tablo", problem)) << problem;
  EXPECT_EXIT(takeFrameInput(InputTick::Frame), testing::ExitedWithCode(2),
              "the recording does not match this run: at tick 1 it holds a poll, the game "
              "takes a frame\n");
}

TEST_F(JournalSeam, AStartThatFailsLeavesTheFileAsItWas) {
  { std::ofstream(path) << "an older recording"; }
  std::string problem;
  EXPECT_EXIT(
      {
        startRecording(path, "Tablo", problem);
        sleepMs(25);  // the prompt, then no display
        endProgram(1);
      },
      testing::ExitedWithCode(1), "");
  EXPECT_EQ(fileBytes(path), std::vector<uint8_t>({'a', 'n', ' ', 'o', 'l', 'd', 'e', 'r', ' ', 'r',
                                                   'e', 'c', 'o', 'r', 'd', 'i', 'n', 'g'}));
  // A file made for the recording goes again.
  std::remove(path.c_str());
  EXPECT_EXIT(
      {
        startRecording(path, "Tablo", problem);
        endProgram(1);
      },
      testing::ExitedWithCode(1), "");
  EXPECT_NE(::access(path.c_str(), F_OK), 0);
}

// Starts a recording into a file that may not grow past `limit` bytes, as on a nearly full
// disk: a write past it fails (rather than ending the process). Ends the process with status 3
// when the recording does not start.
void startRecordingOntoAFullDisk(const std::string& path, rlim_t limit) {
  std::signal(SIGXFSZ, SIG_IGN);
  const rlimit size{limit, limit};
  setrlimit(RLIMIT_FSIZE, &size);
  std::string problem;
  if (!startRecording(path, "Tablo", problem)) {
    std::_Exit(3);
  }
}

// Records frames until the file may not grow past `limit` bytes.
[[noreturn]] void recordOntoAFullDisk(const std::string& path, rlim_t limit) {
  startRecordingOntoAFullDisk(path, limit);
  for (int frame = 0; frame < 400; ++frame) {
    if (frame % 10 == 0) {
      type('a');
    }
    hold(scanUp, frame % 3 == 0);
    sleepMs(1);
    takeFrameInput(InputTick::Frame);
  }
  std::fputs("the run went on\n", stderr);
  std::_Exit(0);
}

TEST_F(JournalSeam, AFullDiskEndsTheRecordingAtItsLastWholeTick) {
  EXPECT_EXIT(recordOntoAFullDisk(path, 700), testing::ExitedWithCode(0),
              "recording stopped: File too large\nthe run went on\n");
  const std::vector<uint8_t> bytes = fileBytes(path);
  EXPECT_LE(bytes.size(), 700u);
  EXPECT_GT(bytes.size(), 400u);
  const JournalCheck check = checkJournal(bytes, "Tablo");
  ASSERT_TRUE(check.ok) << check.problem;
  // Every frame has its poll before it; the file ends after a whole frame.
  const ReadBack back = readBack(bytes);
  ASSERT_FALSE(back.ticks.empty());
  EXPECT_EQ(back.ticks.back().kind, InputTick::Frame);
  EXPECT_EQ(back.ticks.size() % 2, 0u);
  if (back.last == TickRead::End) {
    EXPECT_EQ(back.end.reason, RunEnd::Cut);
  }
}

// A prompt answered over many polls, as a player who types and corrects their answer, then
// frames, recorded into a file that may not grow past `limit` bytes: the prompt's polls and
// the first frame are written in one go, larger than a nearly full disk takes.
[[noreturn]] void recordAPromptOntoAFullDisk(const std::string& path, rlim_t limit) {
  startRecordingOntoAFullDisk(path, limit);
  for (int poll = 0; poll < 300; ++poll) {
    type(poll % 2 == 0 ? '1' : 8);
    sleepMs(25);
  }
  for (int frame = 0; frame < 200; ++frame) {
    hold(scanUp, frame % 3 == 0);
    sleepMs(1);
    takeFrameInput(InputTick::Frame);
  }
  std::_Exit(0);
}

// Where the header and each frame end in a whole recording.
std::vector<size_t> frameEndsOf(const std::vector<uint8_t>& bytes) {
  const JournalCheck check = checkJournal(bytes, "Tablo");
  std::vector<size_t> ends = {check.journalStart};
  TickReader reader;
  reader.bytes = bytes;
  reader.position = check.journalStart;
  InputTick kind = InputTick::Frame;
  FrameInput input;
  RunEndRecord end;
  std::string problem;
  while (nextTick(reader, kind, input, end, problem) == TickRead::Tick) {
    if (kind == InputTick::Frame) {
      ends.push_back(reader.position);
    }
  }
  return ends;
}

// However little room the disk has, the file keeps its header and every whole frame that fits,
// and replays to its last whole frame; a cut end follows where there is room for it.
TEST_F(JournalSeam, AFullDiskKeepsEveryWholeFrameThatFitsDownToTheHeader) {
  const std::string whole = path + "-whole";
  EXPECT_EXIT(recordAPromptOntoAFullDisk(whole, RLIM_INFINITY), testing::ExitedWithCode(0), "");
  const std::vector<uint8_t> wholeBytes = fileBytes(whole);
  std::remove(whole.c_str());
  const std::vector<size_t> frameEnds = frameEndsOf(wholeBytes);
  ASSERT_EQ(frameEnds.size(), 201u);
  ASSERT_GT(frameEnds[1], 2048u) << "the prompt and the first frame go in one write";

  const size_t header = frameEnds[0];
  const rlim_t limits[] = {header,
                           header + 3,
                           2048,
                           3072,
                           frameEnds[1],
                           frameEnds[1] + 1,
                           frameEnds[100] + 2,
                           frameEnds[200] - 1};
  for (rlim_t limit : limits) {
    SCOPED_TRACE("the file may grow to " + std::to_string(limit) + " bytes");
    // The test's capture of standard error is a file under the same limit: the message is
    // looked for where it fits.
    EXPECT_EXIT(recordAPromptOntoAFullDisk(path, limit), testing::ExitedWithCode(0),
                limit >= 2048 ? "recording stopped: File too large\n" : "");
    const std::vector<uint8_t> bytes = fileBytes(path);
    ASSERT_LE(bytes.size(), limit);
    const JournalCheck check = checkJournal(bytes, "Tablo");
    ASSERT_TRUE(check.ok) << check.problem;
    // The frames kept are the run's, as many as fit.
    const ReadBack back = readBack(bytes);
    size_t kept = header;
    for (size_t end : frameEnds) {
      if (end <= limit) {
        kept = end;
      }
    }
    ASSERT_GE(bytes.size(), kept);
    EXPECT_TRUE(
        std::equal(bytes.begin(), bytes.begin() + std::ptrdiff_t(kept), wholeBytes.begin()));
    if (bytes.size() > kept) {
      EXPECT_EQ(back.last, TickRead::End);
      EXPECT_EQ(back.end.reason, RunEnd::Cut);
    } else {
      EXPECT_EQ(back.last, TickRead::Cut);
    }
    if (kept > header) {
      ASSERT_FALSE(back.ticks.empty());
      EXPECT_EQ(back.ticks.back().kind, InputTick::Frame);
    } else {
      EXPECT_TRUE(back.ticks.empty());
    }
  }
}

void endWithLostDisplay() {
  std::fputs("kein Bildschirm\n", stderr);
  endProgram(4);
}

// A run of ten frames that ends as `ending` ends it.
void recordTenFramesAndEnd(const std::string& path, void (*ending)()) {
  std::string problem;
  if (!startRecording(path, "Tablo", problem)) {
    std::_Exit(9);
  }
  for (int frame = 0; frame < 10; ++frame) {
    sleepMs(1);
    takeFrameInput(InputTick::Frame);
  }
  ending();
}

TEST_F(JournalSeam, AReplayEndsAsItsRecordedRunEndedWithTheSameStatus) {
  struct Case {
    const char* what;
    void (*ending)();
    RunEnd reason;
    int status;
    const char* replayed;  // what the replay writes on standard error as it ends
  };
  const Case cases[] = {
      {"a lost display",
       [] {
         onDisplayLost(endWithLostDisplay);
         noteDisplayLost();
         endIfDisplayLost();
       },
       RunEnd::DisplayLost, 4, "kein Bildschirm\n"},
      {"a sound error",
       [] {
         noteRunEnd(RunEnd::SoundError, "Fehler \n\nkein Ton.");
         endProgram(1);
       },
       RunEnd::SoundError, 1, "Fehler \n\nkein Ton.\n"},
      {"a network game that went wrong",
       [] {
         noteRunEnd(RunEnd::NetworkProblem, "the two games went apart at frame 120");
         endProgram(2);
       },
       RunEnd::NetworkProblem, 2, "[^ ]+: the two games went apart at frame 120\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EXIT(recordTenFramesAndEnd(path, c.ending), testing::ExitedWithCode(c.status), "")
        << c.what;
    const ReadBack back = readBack(fileBytes(path));
    EXPECT_EQ(back.ticks.size(), 20u) << c.what;
    ASSERT_EQ(back.last, TickRead::End) << c.what;
    EXPECT_EQ(back.end.reason, c.reason) << c.what;
    EXPECT_EQ(back.end.status, c.status) << c.what;
    EXPECT_EXIT(
        {
          onDisplayLost(endWithLostDisplay);
          std::string problem;
          startReplay(path, "Tablo", problem);
          for (;;) {
            sleepMs(1);
            takeFrameInput(InputTick::Frame);
          }
        },
        testing::ExitedWithCode(c.status), std::string("^") + c.replayed + "$")
        << c.what;
  }
}

}  // namespace
