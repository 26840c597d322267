#include "record/journal.h"

#include <chrono>
#include <cstdio>
#include <vector>

#include "input/input.h"
#include "platform/display_lost.h"
#include "platform/program_exit.h"
#include "platform/system.h"
#include "record/run_summary.h"

// Ticks are written whole: the bytes of the file always end after a whole record, so that a
// recording stopped at any point replays up to there.

namespace {

enum class JournalMode { Live, Recording, Replaying };

constexpr int32_t enterKey = 13;
constexpr int32_t replayProblemStatus = 2;
constexpr auto recordingFlushInterval = std::chrono::seconds(1);
constexpr size_t fileChunk = 64 * 1024;

using Clock = std::chrono::steady_clock;

struct Recorder {
  SystemFile file;
  std::string path;
  bool created = false;  // the file did not exist before
  bool writing = false;  // the run's first frame has come: the file holds the recording
  std::vector<uint8_t> unwritten;
  // Where the header and each whole frame end in `unwritten`: what a disk that takes only
  // part of it keeps.
  std::vector<size_t> frameEnds;
  uint64_t written = 0;  // bytes in the file, all whole records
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

bool writeAll(SystemFile file, const std::vector<uint8_t>& bytes) {
  return writeFile(file, bytes.data(), bytes.size());
}

void closeRecording() {
  closeFile(recorder.file);
  recorder = Recorder{};
  mode = JournalMode::Live;
}

// Back to the last whole record, then, if the disk takes it, an end saying the recording was
// cut; the run goes on without it.
void stopRecordingAfterFailure(const char* why) {
  std::fprintf(stderr, "%s: %s: recording stopped: %s\n", runningProgramName(),
               recorder.path.c_str(), why);
  std::fflush(stderr);
  if (recorder.writing && cutFile(recorder.file, recorder.written)) {
    std::vector<uint8_t> end;
    TickWriter writer;  // the waiting idle run is lost with the rest
    appendRunEnd(writer, end, RunEndRecord{RunEnd::Cut, 0, ""});
    if (!writeAll(recorder.file, end)) {
      cutFile(recorder.file, recorder.written);
    }
  }
  closeRecording();
}

// After a write the disk took only part of: the file back to its last whole record, then
// as many of the waiting whole frames (the header first) as the disk still takes.
void keepWholeFramesThatFit() {
  if (!cutFile(recorder.file, recorder.written)) {
    return;
  }
  size_t start = 0;
  for (size_t end : recorder.frameEnds) {
    if (!writeFile(recorder.file, recorder.unwritten.data() + start, end - start)) {
      cutFile(recorder.file, recorder.written);
      return;
    }
    recorder.written += end - start;
    start = end;
  }
}

// Writes the whole records so far into the file.
void writeRecording() {
  recorder.lastWrite = Clock::now();
  if (recorder.unwritten.empty()) {
    return;
  }
  if (!writeAll(recorder.file, recorder.unwritten)) {
    const std::string why = lastFileProblem();
    keepWholeFramesThatFit();
    stopRecordingAfterFailure(why.c_str());
    return;
  }
  recorder.written += recorder.unwritten.size();
  recorder.unwritten.clear();
  recorder.frameEnds.clear();
}

// At the run's first frame the start has succeeded: the file's old bytes give way.
void startWriting() {
  recorder.writing = true;
  if (!cutFile(recorder.file, 0)) {
    stopRecordingAfterFailure(lastFileProblem().c_str());
  }
}

void finishRecording() {
  if (mode != JournalMode::Recording) {
    return;
  }
  if (!recorder.writing) {
    if (recorder.created) {
      removeFile(recorder.path);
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
  if (tick == InputTick::Frame) {
    recorder.frameEnds.push_back(recorder.unwritten.size());
  }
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
               runningProgramName(), replayer.path.c_str(),
               static_cast<unsigned long long>(replayer.reader.ticks),
               recorded == InputTick::Frame ? "a frame" : "a poll",
               recorded == InputTick::Frame ? "a poll" : "a frame");
  endProgram(replayProblemStatus);
}

void sayCutShort() {
  std::fprintf(stderr, "%s: %s: the recording was cut short; the replay ends here\n",
               runningProgramName(), replayer.path.c_str());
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
      std::fprintf(stderr, "%s: %s\n", runningProgramName(), end.message.c_str());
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
void readToEnd(SystemFile file, std::vector<uint8_t>& bytes, std::string& problem) {
  std::vector<uint8_t> chunk(fileChunk);
  for (;;) {
    int64_t got = readFile(file, chunk.data(), chunk.size());
    if (got < 0) {
      problem = "cannot be read: " + lastFileProblem();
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
  SystemFile file;
  switch (openFileForReading(path, file)) {
    case FileOpen::Failed:
      problem = "cannot be read: " + lastFileProblem();
      return FileLoad::Failed;
    case FileOpen::NotRegular:
      problem = "is not a regular file";
      return FileLoad::Failed;
    case FileOpen::Opened:
      break;
  }
  readToEnd(file, bytes, problem);
  closeFile(file);
  return problem.empty() ? FileLoad::Loaded : FileLoad::Failed;
}

std::string fileProblem(const std::string& path, const std::string& problem) {
  return path + ": " + problem;
}

// Opens the file to record into without changing it; `created` tells whether it is new.
SystemFile openForRecording(const std::string& path, bool& created, std::string& problem) {
  SystemFile file;
  switch (openFileForWriting(path, file, created)) {
    case FileOpen::Failed:
      problem = "cannot be written: " + lastFileProblem();
      break;
    case FileOpen::NotRegular:
      problem = "is not a regular file";
      break;
    case FileOpen::Opened:
      break;
  }
  return file;
}

}  // namespace

bool startRecording(const std::string& path, std::string_view program, std::string& problem,
                    const RecordedOptions& options) {
  stopJournal();
  bool created = false;
  const SystemFile file = openForRecording(path, created, problem);
  if (file.handle < 0) {
    problem = fileProblem(path, problem);
    return false;
  }
  recorder.file = file;
  recorder.path = path;
  recorder.created = created;
  recorder.unwritten = journalHeader(program, options);
  recorder.frameEnds = {recorder.unwritten.size()};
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
