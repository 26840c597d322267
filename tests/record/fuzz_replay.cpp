// Feeds arbitrary bytes to the recording reader, as a whole file and as the ticks after a
// valid header, and checks that what it accepts it can walk to the end with the same count of
// ticks, each a tick the game could take, and that the ticks (and the recorded options) it
// reads come back the same when written again (once written, the runs of empty polls are spread
// evenly, so the ticks are compared after one writing).

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "record/journal_format.h"

namespace {

// Longer walks are skipped: the limits themselves are tested by hand.
constexpr uint64_t ticksWalked = 100000;

struct Walk {
  std::vector<InputTick> kinds;
  std::vector<FrameInput> inputs;
  bool ended = false;
  RunEndRecord end;
  RecordedOptions options;
  bool operator==(const Walk&) const = default;
};

Walk walk(const std::vector<uint8_t>& bytes, const JournalCheck& check) {
  TickReader reader;
  reader.bytes = bytes;
  reader.position = check.journalStart;
  Walk seen;
  seen.options = check.options;
  InputTick kind = InputTick::Frame;
  FrameInput input;
  std::string problem;
  TickRead read = TickRead::Tick;
  while ((read = nextTick(reader, kind, input, seen.end, problem)) == TickRead::Tick) {
    if (input.keyCount < 0 || input.keyCount > frameInputKeyLimit) {
      std::abort();
    }
    for (int32_t i = 0; i < input.keyCount; ++i) {
      if (input.keys[size_t(i)] == 0 || !validKeyCode(uint64_t(input.keys[size_t(i)]))) {
        std::abort();
      }
    }
    seen.kinds.push_back(kind);
    seen.inputs.push_back(input);
  }
  if (read == TickRead::Broken || reader.ticks != check.ticks || check.ticks > journalTickLimit ||
      (read == TickRead::End) != check.ended) {
    std::abort();
  }
  seen.ended = read == TickRead::End;
  return seen;
}

std::vector<uint8_t> writeAgain(const Walk& seen, const char* program) {
  std::vector<uint8_t> bytes = journalHeader(program, seen.options);
  TickWriter writer;
  for (size_t i = 0; i < seen.kinds.size(); ++i) {
    appendTick(writer, bytes, seen.kinds[i], seen.inputs[i]);
  }
  if (seen.ended) {
    appendRunEnd(writer, bytes, seen.end);
  } else {
    closeIdleRun(writer, bytes);
  }
  return bytes;
}

Walk walkWritten(const Walk& seen, const char* program) {
  const std::vector<uint8_t> bytes = writeAgain(seen, program);
  const JournalCheck check = checkJournal(bytes, program);
  if (!check.ok) {
    std::abort();
  }
  return walk(bytes, check);
}

void checkBytes(const std::vector<uint8_t>& bytes) {
  for (const char* program : {"Tablo", "Tablo2"}) {
    JournalCheck check = checkJournal(bytes, program);
    if (check.ok != check.problem.empty()) {
      std::abort();
    }
    if (!check.ok || check.ticks > ticksWalked) {
      continue;
    }
    const Walk first = walk(bytes, check);
    const Walk second = walkWritten(first, program);
    if (second.kinds != first.kinds || second.ended != first.ended ||
        second.options != first.options ||
        (!first.inputs.empty() && second.inputs.back() != first.inputs.back()) ||
        walkWritten(second, program) != second) {
      std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);
  checkBytes(bytes);
  std::vector<uint8_t> afterHeader = journalHeader("Tablo");
  afterHeader.insert(afterHeader.end(), data, data + size);
  checkBytes(afterHeader);
  return 0;
}
