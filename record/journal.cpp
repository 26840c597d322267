#include "record/journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "display/display_lost.h"
#include "input/input.h"
#include "platform/data_files.h"
#include "platform/program_exit.h"
#include "record/run_summary.h"

// Ticks are written whole: the bytes of the file always end after a whole record, so that a
// recording stopped at any point replays up to there.

namespace {

enum class JournalMode { Live, Recording, Replaying };

constexpr int32_t enterKey = 13;
constexpr int32_t replayProblemStatus = 2;
constexpr auto recordingFlushInterval = std::chrono::seconds(1);
constexpr size_t fileChunk = 64 * 1024;
constexpr mode_t recordingPermissions = 0644;

using Clock = std::chrono::steady_clock;

struct Recorder {
  int fd = -1;
  std::string path;
  bool created = false;  // the file did not exist before
  bool writing = false;  // the run's first frame has come: the file holds the recording
  std::vector<uint8_t> unwritten;
  off_t written = 0;  // bytes in the file, all whole records
  TickWriter writer;
  uint64_t ticks = 0;
  RunEndRecord end;
  Clock::time_point lastWrite;
};

struct Replayer {
  std::string path;
  std::vector<uint8_t> bytes;
  TickReader reader;
  FrameInput last;     // the last tick's input
  bool ended = false;  // out of ticks, or ended by Escape
  RecordedOptions options;
};

JournalMode mode = JournalMode::Live;
Recorder recorder;
Replayer replayer;
SoundErrorReplay soundErrorReplay = nullptr;

// --- Recording -------------------------------------------------------------------------

bool writeAll(int fd, const std::vector<uint8_t>& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (written < 0 && errno == EINTR) {
      continue;
    }
    if (written <= 0) {
      if (written == 0) {
        errno = ENOSPC;
      }
      return false;
    }
    done += size_t(written);
  }
  return true;
}

void closeRecording() {
  if (recorder.fd >= 0) {
    ::close(recorder.fd);
  }
  recorder = Recorder{};
  mode = JournalMode::Live;
}

// Back to the last whole record, then, if the disk takes it, an end saying the recording was
// cut; the run goes on without it.
void stopRecordingAfterFailure(const char* why) {
  std::fprintf(stderr, "%s: %s: recording stopped: %s\n", program_invocation_short_name,
               recorder.path.c_str(), why);
  std::fflush(stderr);
  if (recorder.writing && ::ftruncate(recorder.fd, recorder.written) == 0) {
    std::vector<uint8_t> end;
    TickWriter writer;  // the waiting idle run is lost with the rest
    appendRunEnd(writer, end, RunEndRecord{RunEnd::Cut, 0, ""});
    if (::lseek(recorder.fd, recorder.written, SEEK_SET) < 0 || !writeAll(recorder.fd, end)) {
      (void)!::ftruncate(recorder.fd, recorder.written);
    }
  }
  closeRecording();
}

// Writes the whole records so far into the file.
void writeRecording() {
  recorder.lastWrite = Clock::now();
  if (recorder.unwritten.empty()) {
    return;
  }
  if (!writeAll(recorder.fd, recorder.unwritten)) {
    stopRecordingAfterFailure(std::strerror(errno));
    return;
  }
  recorder.written += off_t(recorder.unwritten.size());
  recorder.unwritten.clear();
}

// At the run's first frame the start has succeeded: the file's old bytes give way.
void startWriting() {
  recorder.writing = true;
  if (::ftruncate(recorder.fd, 0) != 0) {
    stopRecordingAfterFailure(std::strerror(errno));
  }
}

void finishRecording() {
  if (mode != JournalMode::Recording) {
    return;
  }
  if (!recorder.writing) {
    if (recorder.created) {
      ::unlink(recorder.path.c_str());
    }
    closeRecording();
    return;
  }
  RunEndRecord end = recorder.end;
  if (displayLost()) {
    end = {RunEnd::DisplayLost, 0, ""};
  }
  end.status = programEndStatus();
  appendRunEnd(recorder.writer, recorder.unwritten, end);
  writeRecording();
  closeRecording();
}

void record(InputTick tick, const FrameInput& input) {
  if (recorder.ticks == journalTickLimit) {
    stopRecordingAfterFailure("the run took too many ticks");
    return;
  }
  ++recorder.ticks;
  appendTick(recorder.writer, recorder.unwritten, tick, input);
  if (tick == InputTick::Frame && !recorder.writing) {
    startWriting();
  }
  if (mode == JournalMode::Recording && recorder.writing &&
      (tick == InputTick::Frame || Clock::now() - recorder.lastWrite >= recordingFlushInterval)) {
    writeRecording();
  }
}

// --- Replaying -------------------------------------------------------------------------

[[noreturn]] void replayGoesAstray(InputTick recorded) {
  std::fprintf(stderr,
               "%s: %s: the recording does not match this run: at tick %llu it holds %s, the "
               "game takes %s\n",
               program_invocation_short_name, replayer.path.c_str(),
               static_cast<unsigned long long>(replayer.reader.ticks),
               recorded == InputTick::Frame ? "a frame" : "a poll",
               recorded == InputTick::Frame ? "a poll" : "a frame");
  endProgram(replayProblemStatus);
}

void sayCutShort() {
  std::fprintf(stderr, "%s: %s: the recording was cut short; the replay ends here\n",
               program_invocation_short_name, replayer.path.c_str());
  std::fflush(stderr);
}

// The recorded run ended here the way `end` says: the same ending again where the game
// cannot come to it by itself. Escape, the time limit and a cut end as Escape would.
void endAsRecorded(const RunEndRecord& end) {
  switch (end.reason) {
    case RunEnd::DisplayLost:
      noteDisplayLost();
      endIfDisplayLost();
      endProgram(end.status);
    case RunEnd::SoundError:
      if (soundErrorReplay != nullptr) {
        soundErrorReplay(end.message, end.status);
      }
      std::fprintf(stderr, "%s\n", end.message.c_str());
      endProgram(end.status);
    case RunEnd::NetworkProblem:
      std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, end.message.c_str());
      endProgram(end.status);
    case RunEnd::Cut:
      sayCutShort();
      break;
    case RunEnd::Escape:
    case RunEnd::TimeLimit:
      break;
  }
}

// After the recording: Escape and Enter, so that the frame loop ends at once and a question
// still waiting is answered; Escape held; the clock standing still.
FrameInput inputAfterReplay() {
  FrameInput input = replayer.last;
  input.keys = {};
  input.keyCount = 0;
  addFrameKey(input, escapeKey);
  addFrameKey(input, enterKey);
  input.held.reset();
  input.held.set(size_t(scanEscape));
  input.focused = true;
  return input;
}

bool escapeTyped(const FrameInput& live) {
  for (int32_t i = 0; i < live.keyCount; ++i) {
    if (live.keys[size_t(i)] == escapeKey) {
      return true;
    }
  }
  return live.held[size_t(scanEscape)];
}

FrameInput replayed(const FrameInput& live, InputTick tick) {
  // Keys typed during a replay are not the run's, but Escape ends it.
  replayer.ended = replayer.ended || escapeTyped(live);
  if (!replayer.ended) {
    InputTick kind = InputTick::Frame;
    FrameInput input;
    RunEndRecord end;
    std::string problem;
    switch (nextTick(replayer.reader, kind, input, end, problem)) {
      case TickRead::Tick:
        if (kind != tick) {
          replayGoesAstray(kind);
        }
        replayer.last = input;
        return input;
      case TickRead::End:
        replayer.ended = true;
        endAsRecorded(end);
        break;
      case TickRead::Cut:
      case TickRead::Broken:  // checked at the start, so this is the end
        replayer.ended = true;
        sayCutShort();
        break;
    }
  }
  return inputAfterReplay();
}

enum class FileLoad { Loaded, Failed };

// Reads the open file to its end into `bytes`; `problem` says why it stopped short.
void readToEnd(int fd, std::vector<uint8_t>& bytes, std::string& problem) {
  std::vector<uint8_t> chunk(fileChunk);
  for (;;) {
    ssize_t got = ::read(fd, chunk.data(), chunk.size());
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got < 0) {
      problem = std::string("cannot be read: ") + std::strerror(errno);
      return;
    }
    if (got == 0) {
      return;
    }
    bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + got);
    if (bytes.size() > journalByteLimit) {
      problem = "is larger than any recording";
      return;
    }
  }
}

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
  readToEnd(fd, bytes, problem);
  ::close(fd);
  return problem.empty() ? FileLoad::Loaded : FileLoad::Failed;
}

std::string fileProblem(const std::string& path, const std::string& problem) {
  return path + ": " + problem;
}

// Opens the file to record into without changing it; `created` tells whether it is new.
int openForRecording(const std::string& path, bool& created, std::string& problem) {
  constexpr int flags = O_WRONLY | O_CLOEXEC | O_NONBLOCK;
  int fd = ::open(path.c_str(), flags | O_CREAT | O_EXCL, recordingPermissions);
  created = fd >= 0;
  if (fd < 0 && errno == EEXIST) {
    fd = ::open(path.c_str(), flags);
  }
  struct stat info {};
  if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    problem = fd < 0 ? std::string("cannot be written: ") + std::strerror(errno)
                     : std::string("is not a regular file");
    if (fd >= 0) {
      ::close(fd);
    }
    return -1;
  }
  return fd;
}

}  // namespace

bool startRecording(const std::string& path, std::string_view program, std::string& problem,
                    const RecordedOptions& options) {
  stopJournal();
  bool created = false;
  const int fd = openForRecording(path, created, problem);
  if (fd < 0) {
    problem = fileProblem(path, problem);
    return false;
  }
  recorder.fd = fd;
  recorder.path = path;
  recorder.created = created;
  recorder.unwritten = journalHeader(program, options);
  mode = JournalMode::Recording;
  setInputJournal(journalInput);
  atProgramEnd(finishRecording);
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
  replayer.reader = TickReader{};
  replayer.reader.bytes = replayer.bytes;
  replayer.reader.position = check.journalStart;
  replayer.options = check.options;
  mode = JournalMode::Replaying;
  setInputJournal(journalInput, true);
  startRunSummary();
  return true;
}

RecordedOptions replayedOptions() {
  return replayer.options;
}

void stopJournal() {
  finishRecording();
  replayer = Replayer{};
  mode = JournalMode::Live;
  setInputJournal(nullptr);
}

FrameInput journalInput(const FrameInput& live, InputTick tick) {
  FrameInput input = live;
  switch (mode) {
    case JournalMode::Live:
      break;
    case JournalMode::Recording:
      record(tick, live);
      break;
    case JournalMode::Replaying:
      input = replayed(live, tick);
      break;
  }
  if (tick == InputTick::Frame) {
    countSummaryFrame();
  }
  return input;
}

void noteRunEnd(RunEnd reason, std::string_view message) {
  recorder.end = {reason, 0, std::string(message)};
}

void onReplayedSoundError(SoundErrorReplay ending) {
  soundErrorReplay = ending;
}
