#include "apps/recorded_run.h"

#include <cinttypes>
#include <cstdio>

#include "apps/program_identity.h"
#include "game/bats.h"
#include "game/state.h"
#include "input/input.h"
#include "platform/headless/headless_platform.h"
#include "platform/program_exit.h"
#include "platform/system.h"
#include "record/journal.h"
#include "record/run_summary.h"

namespace {

constexpr int32_t recordingProblemStatus = 2;

// A headless replay runs as fast as the machine goes, and its line says how fast; any other
// run takes the time of its player and its display, and its line says how long.
bool summaryGivesSpeed = false;

void printRunSummary() {
  if (runSummary().finished) {
    std::fputs(runSummaryLine().c_str(), stdout);
    std::fflush(stdout);
  }
}

[[noreturn]] void refuse(const std::string& problem) {
  std::fprintf(stderr, "%s: %s\n", runningProgramName(), problem.c_str());
  endProgram(recordingProblemStatus);
}

// The program without a window, a sound device or pauses.
const Edition& headless(const Edition& edition) {
  static Edition silent;
  silent = edition;
  silent.sound = nullptr;
  useHeadlessPlatform();
  return silent;
}

}  // namespace

const Edition& prepareRecordedRun(const Edition& edition, const CommandLine& options) {
  const char* name = programName(programOf(edition));
  std::string problem;
  // Network play is two players' play.
  const RecordedOptions recorded{options.twoPlayers || options.network != NetworkRole::None};
  if (!options.recordFile.empty() && !startRecording(options.recordFile, name, problem, recorded)) {
    refuse(problem);
  }
  if (!options.replayFile.empty()) {
    if (!startReplay(options.replayFile, name, problem)) {
      refuse(problem);
    }
    setTwoPlayers(replayedOptions().twoPlayers);
  }
  if (options.recordFile.empty() && options.replayFile.empty()) {
    return edition;
  }
  // Registered before the game starts, so it runs after every other cleanup.
  atProgramEnd(printRunSummary);
  summaryGivesSpeed = options.headless;
  return options.headless ? headless(edition) : edition;
}

std::string runSummaryLine() {
  const RunSummary summary = runSummary();
  char line[256];
  int length =
      std::snprintf(line, sizeof line,
                    "frames %" PRId64 " score %d:%d every-60th %016" PRIx64 " final %016" PRIx64,
                    summary.frames, batScore(game.leftBat), batScore(game.rightBat),
                    summary.sixtiethFramesDigest, summary.finalPictureDigest);
  const size_t used = length > 0 ? size_t(length) : 0;
  if (summaryGivesSpeed) {
    const double perSecond = summary.seconds > 0 ? double(summary.frames) / summary.seconds : 0;
    std::snprintf(line + used, sizeof line - used, " replayed at %.0f frames/s\n", perSecond);
  } else {
    std::snprintf(line + used, sizeof line - used, " in %.1f s\n", summary.seconds);
  }
  return line;
}
