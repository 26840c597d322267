#include "apps/command_line.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "apps/program_identity.h"
#include "apps/recorded_run.h"
#include "display/screen.h"
#include "game/bats.h"
#include "game/constants.h"
#include "game/startup.h"
#include "input/input.h"
#include "pacing/frame_pacing.h"
#include "platform/gamepad_seats.h"
#include "platform/program_exit.h"
#include "platform/system.h"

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
  if (o.demo && o.game) {
    return usage("--demo and --game cannot be used together");
  }
  if (!o.replayFile.empty() && (o.playfield || o.demo || o.game || o.twoPlayers)) {
    return usage(
        "--replay takes the answers and the players from its recording, not from "
        "--playfield, --demo, --game or --two-players");
  }
  if (!o.replayFile.empty() && o.network != NetworkRole::None) {
    return usage("--replay cannot be used with --host or --join");
  }
  if (o.network == NetworkRole::Join && (o.playfield || o.demo || o.game)) {
    return usage("--join takes the playfield and the mode from the host");
  }
  return parsed;
}

// The options without a value and what each sets.
struct Switch {
  std::string_view name;
  bool CommandLine::*field;
};
constexpr Switch switches[] = {
    {"--integer-scale", &CommandLine::integerScale},
    {"--headless", &CommandLine::headless},
    {"--mute", &CommandLine::mute},
    {"--demo", &CommandLine::demo},
    {"--game", &CommandLine::game},
    {"--two-players", &CommandLine::twoPlayers},
    {"--no-rumble", &CommandLine::noRumble},
};

template <typename Number>
std::optional<Number> wholeText(std::string_view text) {
  Number value{};
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

// A decimal number as from_chars reads one (no blank or '+' in front, no hexadecimal), read
// with strtod: Emscripten's library has from_chars for whole numbers only. The programs set
// no locale, so the decimal point is '.'.
std::optional<double> decimalText(std::string_view text) {
  constexpr std::string_view starts = "0123456789-.";
  if (text.empty() || starts.find(text.front()) == std::string_view::npos ||
      text.find_first_not_of("0123456789-.+eE") != std::string_view::npos) {
    return std::nullopt;
  }
  std::string copy(text);
  char* end = nullptr;
  errno = 0;
  double value = std::strtod(copy.c_str(), &end);
  if (errno != 0 || end != copy.c_str() + copy.size()) {
    return std::nullopt;
  }
  return value;
}

// A value option with the text that follows it; false, with the problem, when it is not one.
bool takeValue(CommandLine& o, std::string_view option, std::string_view value,
               std::string& problem) {
  if (option == "--record" || option == "--replay") {
    if (value.empty()) {
      problem = std::string(option) + " needs a file name";
      return false;
    }
    (option == "--record" ? o.recordFile : o.replayFile) = value;
  } else if (option == "--playfield") {
    o.playfield = wholeText<int32_t>(value);
    if (!o.playfield) {
      problem = "--playfield needs a whole number: 1, 2, 3 or 4";
      return false;
    }
  } else {
    std::optional<double> rate = decimalText(value);
    if (!rate || !(*rate >= slowestFramesPerSecond && *rate <= fastestFramesPerSecond)) {
      problem = "--frames-per-second needs a number from 1 to 1000";
      return false;
    }
    o.framesPerSecond = *rate;
  }
  return true;
}

constexpr uint32_t largestPort = 65535;

std::optional<uint16_t> portText(std::string_view text) {
  std::optional<uint32_t> port = wholeText<uint32_t>(text);
  if (!port || *port == 0 || *port > largestPort) {
    return std::nullopt;
  }
  return static_cast<uint16_t>(*port);
}

// --join's HOST or HOST:PORT; false, with the problem, when it is not one. The link speaks
// IPv4, so a host with a colon in it (an IPv6 address, bracketed or not) is no host it can
// reach.
bool takeJoinAddress(CommandLine& o, std::string_view address, std::string& problem) {
  const size_t colon = address.rfind(':');
  const std::string_view name = address.substr(0, colon);
  std::optional<uint16_t> port = defaultNetworkPort;
  if (colon != std::string_view::npos) {
    port = portText(address.substr(colon + 1));
  }
  if (name.find(':') != std::string_view::npos) {
    problem = "--join takes a host name or an IPv4 address";
    return false;
  }
  if (name.empty() || !port) {
    problem = "--join needs HOST or HOST:PORT, the port from 1 to 65535";
    return false;
  }
  o.network = NetworkRole::Join;
  o.hostName = name;
  o.port = *port;
  return true;
}

// --host and --join, with the arguments that follow; `i` moves past the ones taken. False,
// with the problem, when they are not taken.
bool takeNetworkOption(CommandLine& o, int argc, const char* const* argv, int& i,
                       std::string& problem) {
  const std::string_view option = argv[i];
  if (o.network != NetworkRole::None) {
    problem = "--host and --join can be given only once, and not together";
    return false;
  }
  if (option == "--join") {
    return takeJoinAddress(o, i + 1 < argc ? argv[++i] : "", problem);
  }
  o.network = NetworkRole::Host;
  // The port is optional: a next argument that is not an option is taken for it.
  if (i + 1 < argc && argv[i + 1][0] != '-') {
    std::optional<uint16_t> port = portText(argv[++i]);
    if (!port) {
      problem = "--host needs a port from 1 to 65535";
      return false;
    }
    o.port = *port;
  }
  return true;
}

bool isNetworkOption(std::string_view arg) {
  return arg == "--host" || arg == "--join";
}

bool takesValue(std::string_view arg) {
  return arg == "--record" || arg == "--replay" || arg == "--playfield" ||
         arg == "--frames-per-second";
}

const Switch* findSwitch(std::string_view arg) {
  for (const Switch& option : switches) {
    if (option.name == arg) {
      return &option;
    }
  }
  return nullptr;
}

// The edition with the sound the options ask for: none heard with --mute, and a replay in a
// window goes on silently where no sound output opens.
const Edition& withChosenSound(const Edition& prepared, const CommandLine& o) {
  static Edition chosen;
  if (prepared.sound == nullptr) {
    return prepared;  // the silent program, or a replay without a window
  }
  chosen = prepared;
  if (o.mute) {
    chosen.sound = &silentSound;
  } else if (!o.replayFile.empty() && prepared.soundOrSilence != nullptr) {
    chosen.sound = prepared.soundOrSilence;
  } else {
    return prepared;
  }
  return chosen;
}

StartAnswers startAnswers(const CommandLine& o) {
  StartAnswers answers;
  if (o.playfield) {
    answers.playfield = std::to_string(*o.playfield);
  }
  if (o.demo || o.game) {
    // One character, not a literal: GCC 12 at -O3 warns of an overlapping copy (-Wrestrict)
    // where the literal's assignment is inlined into runProgram.
    answers.demoOrGame = std::string(1, o.demo ? '0' : '1');
  }
  return answers;
}

}  // namespace

ParsedCommandLine parseCommandLine(int argc, const char* const* argv) {
  ParsedCommandLine parsed;
  CommandLine& o = parsed.options;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      parsed.action = CommandLineAction::ShowHelp;
      return parsed;
    } else if (arg == "--version") {
      parsed.action = CommandLineAction::ShowVersion;
      return parsed;
    } else if (const Switch* option = findSwitch(arg)) {
      o.*(option->field) = true;
    } else if (takesValue(arg)) {
      std::string problem;
      if (!takeValue(o, arg, i + 1 < argc ? argv[++i] : "", problem)) {
        return usage(problem);
      }
    } else if (isNetworkOption(arg)) {
      std::string problem;
      if (!takeNetworkOption(o, argc, argv, i, problem)) {
        return usage(problem);
      }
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
         "  --playfield N       answer the playfield question with N: 1 = 640 x 480,\n"
         "                      2 = 800 x 600, 3 = 1024 x 768, 4 = 1280 x 1024\n"
         "  --demo              answer the demo/game question with 0: the computer plays both\n"
         "  --game              answer it with 1: you play the left bat\n"
         "  --mute              play without sound and without opening the sound device\n"
         "  --frames-per-second N  no more than N frames per second on average (1 to 1000)\n"
         "  --two-players       a player at each bat\n"
         "  --no-rumble         no rumble on the game controllers when their bat strikes\n"
         "  --host [PORT]       wait for a player on another computer to join (port " +
         std::to_string(defaultNetworkPort) +
         "\n"
         "                      unless given) and play the left bat against them\n"
         "  --join HOST[:PORT]  join the game HOST offers and play the right bat; the\n"
         "                      host answers the questions\n"
         "  --record FILE       record the run into FILE\n"
         "  --replay FILE       play a recorded run again (silently when there is no sound\n"
         "                      output)\n"
         "  --headless          with --replay: no window and no sound, as fast as possible\n"
         "  --help              show this help and end\n"
         "  --version           show the version and end\n"
         "\n"
         "A recorded or replayed run ends with one line on standard output: its frames, the\n"
         "score, digests of its pictures and the seconds it took (\"in S s\"), or for a\n"
         "headless replay the speed it replayed at (\"replayed at N frames/s\").\n"
         "\n"
         "Keys: digits and Enter answer the questions, the arrow keys move the left bat,\n"
         "Alt+Enter switches between full screen and a window, Escape ends the run.\n"
         "Over the network each player steers their own bat with the arrow keys or W, A, S,\n"
         "D, and Escape on either side ends the game for both.\n";
}

std::string versionText(const char* program) {
  return std::string(program) + " " + TABLO_VERSION + "\n";
}

std::string usageLine(const char* program, const std::string& problem) {
  return std::string(program) + ": " + problem + " (try '" + program + " --help')\n";
}

namespace {

// With two players at one machine the first game controller steers the left bat by the left
// player's keys and the second the right bat by the arrows; with one, every controller has the
// arrows. A host's controllers steer the left bat with the left player's keys (the merged input
// takes either from the host), so that a stroke of the host's bat rumbles them and not the
// joiner's.
void seatGamepadsForPlayers(const CommandLine& options) {
  constexpr PadKeys leftPlayerPadKeys{scanLeftPlayerUp, scanLeftPlayerDown, scanLeftPlayerBack,
                                      scanLeftPlayerForward};
  if (options.twoPlayers) {
    seatGamepads({leftPlayerPadKeys, arrowPadKeys});
  } else if (options.network == NetworkRole::Host) {
    seatGamepads({leftPlayerPadKeys});
  } else {
    seatGamepads({arrowPadKeys});
  }
}

}  // namespace

void runProgram(const Edition& edition, int argc, char** argv) {
  const char* program = runningProgramName();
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
  const CommandLine& options = parsed.options;
  setTwoPlayers(options.twoPlayers);
  seatGamepadsForPlayers(options);
  // A replay's strokes were felt when it was played; no controller steers its bats now.
  setRumble(!options.noRumble && options.replayFile.empty());
  capFrameRate(options.framesPerSecond);
  const Edition& prepared = prepareRecordedRun(edition, options);
  // After the journal: network play hands the journal the merged input.
  prepareNetworkPlay(
      {options.network, options.hostName, options.port, static_cast<uint8_t>(programOf(edition))});
  runGame(withChosenSound(prepared, options), startAnswers(options));
}
