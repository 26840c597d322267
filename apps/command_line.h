#pragma once

// The programs' command line: the options both programs take, their help and version texts,
// and the one entry that both program mains share.

#include <cstdint>
#include <optional>
#include <string>

#include "game/edition.h"
#include "netplay/network_play.h"

// What the command line asked for. Without options the game runs as it always has.
struct CommandLine {
  bool integerScale = false;         // whole-number picture scale with black borders
  std::string recordFile;            // write the run's outside reads to this file
  std::string replayFile;            // run again from this recording
  bool headless = false;             // with replayFile: no window, no sound, no pauses
  bool mute = false;                 // Tablo2 without opening its sound device
  std::optional<int32_t> playfield;  // the answer to the playfield question
  bool demo = false;                 // answers the demo/game question with 0
  bool game = false;                 // answers it with 1
  double framesPerSecond = 0;        // frames at most per second on average; 0: every retrace
  bool twoPlayers = false;           // a player at each bat
  bool noRumble = false;             // no rumble on the controllers at a stroke
  NetworkRole network = NetworkRole::None;  // --host [PORT] or --join HOST[:PORT]
  std::string hostName;                     // --join: the host's name or address
  uint16_t port = defaultNetworkPort;       // --host: where to listen; --join: where to connect
};

// The lowest and highest --frames-per-second.
constexpr double slowestFramesPerSecond = 1;
constexpr double fastestFramesPerSecond = 1000;

enum class CommandLineAction { Run, ShowHelp, ShowVersion, ShowUsage };

struct ParsedCommandLine {
  CommandLineAction action = CommandLineAction::Run;
  CommandLine options;
  std::string problem;  // for ShowUsage: what was wrong, in one line
};

ParsedCommandLine parseCommandLine(int argc, const char* const* argv);

std::string helpText(const char* program);
std::string versionText(const char* program);
// The one line printed on standard error for a command line that was not understood.
std::string usageLine(const char* program, const std::string& problem);

// Parses the command line, answers --help, --version and mistakes (status 0, 0 and 2), and
// otherwise runs the game for the edition with the options in force, on the platform the
// program's entry (or a test) put in force.
[[noreturn]] void runProgram(const Edition& edition, int argc, char** argv);
