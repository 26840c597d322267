#include "apps/command_line.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "apps/recorded_run.h"
#include "display/screen.h"
#include "game/startup.h"
#include "platform/desktop/desktop_platform.h"
#include "platform/program_exit.h"

namespace {

constexpr int32_t helpExitStatus = 0;
constexpr int32_t usageExitStatus = 2;

ParsedCommandLine usage(std::string problem) {
  ParsedCommandLine parsed;
  parsed.action = CommandLineAction::ShowUsage;
  parsed.problem = std::move(problem);
  return parsed;
}

// Checks the combinations that cannot work together.
ParsedCommandLine checked(ParsedCommandLine parsed) {
  const CommandLine& o = parsed.options;
  if (!o.recordFile.empty() && !o.replayFile.empty()) {
    return usage("--record and --replay cannot be used together");
  }
  if (o.headless && o.replayFile.empty()) {
    return usage("--headless needs --replay FILE");
  }
  return parsed;
}

}  // namespace

ParsedCommandLine parseCommandLine(int argc, const char* const* argv) {
  ParsedCommandLine parsed;
  CommandLine& o = parsed.options;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    bool hasValue = i + 1 < argc;
    if (arg == "--help" || arg == "-h") {
      parsed.action = CommandLineAction::ShowHelp;
      return parsed;
    } else if (arg == "--version") {
      parsed.action = CommandLineAction::ShowVersion;
      return parsed;
    } else if (arg == "--integer-scale") {
      o.integerScale = true;
    } else if (arg == "--headless") {
      o.headless = true;
    } else if (arg == "--record" || arg == "--replay") {
      if (!hasValue || argv[i + 1][0] == '\0') {
        return usage(std::string(arg) + " needs a file name");
      }
      (arg == "--record" ? o.recordFile : o.replayFile) = argv[++i];
    } else {
      return usage("unknown argument '" + std::string(arg) + "'");
    }
  }
  return checked(parsed);
}

std::string helpText(const char* program) {
  return std::string("Usage: ") + program +
         " [OPTION]...\n"
         "A bat-and-ball game in the manner of table tennis, against the computer or as a demo.\n"
         "\n"
         "  --integer-scale     show the picture at the largest whole-number scale that fits\n"
         "  --record FILE       record the run into FILE\n"
         "  --replay FILE       play a recorded run again\n"
         "  --headless          with --replay: no window and no sound, as fast as possible\n"
         "  --help              show this help and end\n"
         "  --version           show the version and end\n"
         "\n"
         "A recorded or replayed run ends with one line on standard output: its frames, the\n"
         "score, digests of its pictures and its frames per second.\n"
         "\n"
         "Keys: digits and Enter answer the questions, the arrow keys move the left bat,\n"
         "Alt+Enter switches between full screen and a window, Escape ends the run.\n";
}

std::string versionText(const char* program) {
  return std::string(program) + " " + TABLO_VERSION + "\n";
}

std::string usageLine(const char* program, const std::string& problem) {
  return std::string(program) + ": " + problem + " (try '" + program + " --help')\n";
}

void runProgram(const Edition& edition, int argc, char** argv) {
  const char* program = program_invocation_short_name;
  ParsedCommandLine parsed = parseCommandLine(argc, argv);
  switch (parsed.action) {
    case CommandLineAction::ShowHelp:
      std::fputs(helpText(program).c_str(), stdout);
      endProgram(helpExitStatus);
    case CommandLineAction::ShowVersion:
      std::fputs(versionText(program).c_str(), stdout);
      endProgram(helpExitStatus);
    case CommandLineAction::ShowUsage:
      std::fputs(usageLine(program, parsed.problem).c_str(), stderr);
      endProgram(usageExitStatus);
    case CommandLineAction::Run:
      break;
  }
  setIntegerScale(parsed.options.integerScale);
  // The desktop, unless a test has put a platform of its own in force.
  if (&platform() == &platformWithoutDisplay) {
    useDesktopPlatform();
  }
  runGame(prepareRecordedRun(edition, parsed.options));
}
