// Feeds arbitrary bytes to the recording reader, as a whole file and as the journal after a
// valid header, and checks that what it accepts it can walk to the end with the same count of
// reads, and that the runs it reads come back the same when written again.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "record/journal_format.h"

namespace {

std::vector<JournalRun> walk(const std::vector<uint8_t>& bytes, size_t start, uint64_t reads) {
  JournalReader reader{bytes, start};
  std::vector<JournalRun> runs;
  JournalRun run;
  std::string problem;
  RunRead read = RunRead::Run;
  while ((read = nextRun(reader, run, problem)) == RunRead::Run) {
    if (run.count == 0 || run.count > journalReadLimit ||
        (run.kind == ReadKind::Key && !validKeyCode(run.value))) {
      std::abort();
    }
    runs.push_back(run);
  }
  if (read != RunRead::End || reader.reads != reads || reads > journalReadLimit) {
    std::abort();
  }
  return runs;
}

void checkBytes(const std::vector<uint8_t>& bytes) {
  for (const char* program : {"Tablo", "Tablo2"}) {
    JournalCheck check = checkJournal(bytes, program);
    if (check.ok != check.problem.empty()) {
      std::abort();
    }
    if (!check.ok) {
      continue;
    }
    const std::vector<JournalRun> runs = walk(bytes, check.journalStart, check.reads);
    std::vector<uint8_t> again = journalHeader(program);
    for (const JournalRun& run : runs) {
      appendRun(again, run);
    }
    JournalCheck checkAgain = checkJournal(again, program);
    if (!checkAgain.ok || walk(again, checkAgain.journalStart, checkAgain.reads) != runs) {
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
