#include "record/journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "display/input.h"
#include "record/journal_format.h"
#include "record/run_summary.h"
#include "display/screen.h"
#include "platform/data_files.h"
#include "platform/program_exit.h"

// The reads are recorded as runs of equal results, so the prompt's polls and the frames'
// empty key reads cost a byte or two; timer values are kept as differences.

namespace {

enum class JournalMode { Live, Recording, Replaying };

constexpr int32_t enterKey = 13;
constexpr int32_t keyDown = -1;
constexpr int32_t replayProblemStatus = 2;
constexpr auto recordingFlushInterval = std::chrono::seconds(1);
constexpr size_t fileChunk = 64 * 1024;
constexpr mode_t recordingPermissions = 0644;

using Clock = std::chrono::steady_clock;

struct Recorder {
  int fd = -1;
  std::string path;
  std::vector<uint8_t> unwritten;
  JournalRun growing;  // the run the next read may extend; count 0 while there is none
  uint64_t reads = 0;
  uint64_t lastTicks = 0;
  Clock::time_point lastWrite;
};

struct Replayer {
  std::string path;
  std::vector<uint8_t> bytes;
  JournalReader reader;
  JournalRun current;  // its count is the reads left in it
  uint64_t ticks = 0;  // the last timer value answered
  bool ended = false;  // out of reads, or ended by Escape
  bool enterNext = false;
};

JournalMode mode = JournalMode::Live;
Recorder recorder;
Replayer replayer;

// --- Recording -------------------------------------------------------------------------

bool writeAll(int fd, const std::vector<uint8_t>& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (written < 0 && errno == EINTR) {
      continue;
    }
    if (written <= 0) {
      return false;
    }
    done += size_t(written);
  }
  return true;
}

void stopRecording() {
  if (recorder.fd >= 0) {
    ::close(recorder.fd);
  }
  recorder = Recorder{};
  mode = JournalMode::Live;
}

// Writes every read so far, the growing run included, straight into the file.
void writeRecording() {
  if (recorder.growing.count > 0) {
    appendRun(recorder.unwritten, recorder.growing);
    recorder.growing.count = 0;
  }
  recorder.lastWrite = Clock::now();
  if (recorder.unwritten.empty()) {
    return;
  }
  if (!writeAll(recorder.fd, recorder.unwritten)) {
    std::fprintf(stderr, "%s: %s: recording stopped: %s\n", program_invocation_short_name,
                 recorder.path.c_str(), std::strerror(errno));
    stopRecording();
    return;
  }
  recorder.unwritten.clear();
}

void finishRecording() {
  if (mode == JournalMode::Recording) {
    writeRecording();
    stopRecording();
  }
}

void record(ReadKind kind, uint64_t value) {
  if (recorder.reads == journalReadLimit) {
    std::fprintf(stderr, "%s: %s: recording stopped: the run made too many reads\n",
                 program_invocation_short_name, recorder.path.c_str());
    finishRecording();
    return;
  }
  ++recorder.reads;
  JournalRun& run = recorder.growing;
  if (run.count > 0 && run.kind == kind && run.value == value) {
    ++run.count;
  } else {
    if (run.count > 0) {
      appendRun(recorder.unwritten, run);
    }
    run = {kind, value, 1};
  }
  if (Clock::now() - recorder.lastWrite >= recordingFlushInterval) {
    writeRecording();
  }
}

// --- Replaying -------------------------------------------------------------------------

const char* readName(ReadKind kind) {
  switch (kind) {
    case ReadKind::Timer:
      return "the timer";
    case ReadKind::Key:
      return "the key queue";
    case ReadKind::KeyDown:
      return "a key state";
    case ReadKind::KeyEvent:
      return "the key event flag";
  }
  return "?";
}

[[noreturn]] void replayGoesAstray(ReadKind recorded, ReadKind asked) {
  std::fprintf(stderr,
               "%s: %s: the recording does not match this run: at read %llu it holds %s, the "
               "game reads %s\n",
               program_invocation_short_name, replayer.path.c_str(),
               static_cast<unsigned long long>(replayer.reader.reads - replayer.current.count + 1),
               readName(recorded), readName(asked));
  endProgram(replayProblemStatus);
}

// The next recorded value of this kind; false once the recording has run out.
bool replayed(ReadKind kind, uint64_t& value) {
  if (replayer.ended) {
    return false;
  }
  if (replayer.current.count == 0) {
    std::string problem;
    if (nextRun(replayer.reader, replayer.current, problem) != RunRead::Run) {
      replayer.ended = true;  // checked at the start, so this is the end
      return false;
    }
  }
  if (replayer.current.kind != kind) {
    replayGoesAstray(replayer.current.kind, kind);
  }
  --replayer.current.count;
  value = replayer.current.value;
  return true;
}

// After the recording: Escape and Enter in turn, so that the frame loop ends at once and a
// question still waiting is answered.
int32_t keyAfterReplay() {
  replayer.enterNext = !replayer.enterNext;
  return replayer.enterNext ? escapeKey : enterKey;
}

enum class FileLoad { Loaded, Failed };

FileLoad loadFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& problem) {
  int fd = -1;
  switch (openRegularFileForReading(path, fd)) {
    case RegularFileOpen::Failed:
      problem = std::string("cannot be read: ") + std::strerror(errno);
      return FileLoad::Failed;
    case RegularFileOpen::NotRegular:
      problem = "is not a regular file";
      return FileLoad::Failed;
    case RegularFileOpen::Opened:
      break;
  }
  std::vector<uint8_t> chunk(fileChunk);
  for (;;) {
    ssize_t got = ::read(fd, chunk.data(), chunk.size());
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got < 0) {
      problem = std::string("cannot be read: ") + std::strerror(errno);
      break;
    }
    if (got == 0) {
      break;
    }
    bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + got);
    if (bytes.size() > journalByteLimit) {
      problem = "is larger than any recording";
      break;
    }
  }
  ::close(fd);
  return problem.empty() ? FileLoad::Loaded : FileLoad::Failed;
}

// --- Both ------------------------------------------------------------------------------

void journalFrame() {
  if (mode == JournalMode::Recording) {
    writeRecording();
  }
  countSummaryFrame();
}

std::string fileProblem(const std::string& path, const std::string& problem) {
  return path + ": " + problem;
}

}  // namespace

bool startRecording(const std::string& path, std::string_view program, std::string& problem) {
  stopJournal();
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK,
                  recordingPermissions);
  struct stat info {};
  if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    problem = fileProblem(path, fd < 0 ? std::string("cannot be written: ") + std::strerror(errno)
                                       : std::string("is not a regular file"));
    if (fd >= 0) {
      ::close(fd);
    }
    return false;
  }
  recorder.fd = fd;
  recorder.path = path;
  recorder.unwritten = journalHeader(program);
  mode = JournalMode::Recording;
  writeRecording();
  if (mode != JournalMode::Recording) {
    problem = fileProblem(path, "cannot be written");
    return false;
  }
  atProgramEnd(finishRecording);
  setRetraceObserver(journalFrame);
  startRunSummary();
  return true;
}

bool startReplay(const std::string& path, std::string_view program, std::string& problem) {
  stopJournal();
  std::vector<uint8_t> bytes;
  if (loadFile(path, bytes, problem) == FileLoad::Failed) {
    problem = fileProblem(path, problem);
    return false;
  }
  JournalCheck check = checkJournal(bytes, program);
  if (!check.ok) {
    problem = fileProblem(path, check.problem);
    return false;
  }
  replayer.path = path;
  replayer.bytes = std::move(bytes);
  replayer.reader = JournalReader{replayer.bytes, check.journalStart};
  mode = JournalMode::Replaying;
  setRetraceObserver(journalFrame);
  startRunSummary();
  return true;
}

void stopJournal() {
  finishRecording();
  replayer = Replayer{};
  mode = JournalMode::Live;
  setRetraceObserver(nullptr);
}

int32_t journalKey(int32_t liveCode) {
  switch (mode) {
    case JournalMode::Live:
      return liveCode;
    case JournalMode::Recording:
      record(ReadKind::Key, uint64_t(liveCode));
      return liveCode;
    case JournalMode::Replaying:
      break;
  }
  // Keys typed during a replay are not the run's, but Escape ends it.
  replayer.ended = replayer.ended || liveCode == escapeKey;
  uint64_t value = 0;
  return replayed(ReadKind::Key, value) ? int32_t(value) : keyAfterReplay();
}

int32_t journalKeyDown(int32_t scanCode, int32_t liveState) {
  switch (mode) {
    case JournalMode::Live:
      return liveState;
    case JournalMode::Recording:
      record(ReadKind::KeyDown, liveState != 0 ? 1 : 0);
      return liveState;
    case JournalMode::Replaying:
      break;
  }
  replayer.ended = replayer.ended || (scanCode == scanEscape && liveState != 0);
  uint64_t value = 0;
  if (replayed(ReadKind::KeyDown, value)) {
    return value != 0 ? keyDown : 0;
  }
  return scanCode == scanEscape ? keyDown : 0;
}

bool journalKeyEvent(bool liveEvent) {
  switch (mode) {
    case JournalMode::Live:
      return liveEvent;
    case JournalMode::Recording:
      record(ReadKind::KeyEvent, liveEvent ? 1 : 0);
      return liveEvent;
    case JournalMode::Replaying:
      break;
  }
  uint64_t value = 0;
  return replayed(ReadKind::KeyEvent, value) ? value != 0 : true;
}

int64_t journalTimer(int64_t liveTicks) {
  switch (mode) {
    case JournalMode::Live:
      return liveTicks;
    case JournalMode::Recording:
      record(ReadKind::Timer, uint64_t(liveTicks) - recorder.lastTicks);
      recorder.lastTicks = uint64_t(liveTicks);
      return liveTicks;
    case JournalMode::Replaying:
      break;
  }
  // After the recording the clock stands still.
  uint64_t delta = 0;
  if (replayed(ReadKind::Timer, delta)) {
    replayer.ticks += delta;
  }
  return int64_t(replayer.ticks);
}
