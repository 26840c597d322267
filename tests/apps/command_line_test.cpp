// The command line: what each form of it asks for, and the one-line complaint for the rest.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "apps/command_line.h"

namespace {

ParsedCommandLine parse(std::vector<const char*> args) {
  args.insert(args.begin(), "Tablo2");
  return parseCommandLine(int(args.size()), args.data());
}

struct ActionCase {
  std::vector<const char*> args;
  CommandLineAction action;
};

// Failure messages name the case instead of dumping its bytes.
void PrintTo(const ActionCase& c, std::ostream* out) {
  if (c.args.empty()) {
    *out << "no arguments";
  }
  const char* separator = "";
  for (const char* arg : c.args) {
    *out << separator << arg;
    separator = " ";
  }
}

class CommandLineAction_ : public ::testing::TestWithParam<ActionCase> {};

TEST_P(CommandLineAction_, EachFormAsksForItsAction) {
  EXPECT_EQ(parse(GetParam().args).action, GetParam().action);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, CommandLineAction_,
    ::testing::Values(
        ActionCase{{}, CommandLineAction::Run}, ActionCase{{"--help"}, CommandLineAction::ShowHelp},
        ActionCase{{"-h"}, CommandLineAction::ShowHelp},
        ActionCase{{"--version"}, CommandLineAction::ShowVersion},
        // The first of help and version wins, whatever follows it.
        ActionCase{{"--version", "--bogus"}, CommandLineAction::ShowVersion},
        ActionCase{{"--integer-scale"}, CommandLineAction::Run},
        ActionCase{{"--record", "run.rec"}, CommandLineAction::Run},
        ActionCase{{"--replay", "run.rec", "--headless"}, CommandLineAction::Run},
        ActionCase{{"--bogus"}, CommandLineAction::ShowUsage},
        ActionCase{{"3"}, CommandLineAction::ShowUsage},
        ActionCase{{"--record"}, CommandLineAction::ShowUsage},
        ActionCase{{"--replay", ""}, CommandLineAction::ShowUsage},
        ActionCase{{"--headless"}, CommandLineAction::ShowUsage},
        ActionCase{{"--record", "a", "--replay", "b"}, CommandLineAction::ShowUsage},
        ActionCase{{"--mute"}, CommandLineAction::Run},
        ActionCase{{"--mute", "--replay", "run.rec"}, CommandLineAction::Run},
        ActionCase{{"--playfield", "4", "--game"}, CommandLineAction::Run},
        ActionCase{{"--playfield", "-1", "--demo"}, CommandLineAction::Run},
        ActionCase{{"--playfield", "2", "--record", "run.rec"}, CommandLineAction::Run},
        ActionCase{{"--two-players"}, CommandLineAction::Run},
        ActionCase{{"--frames-per-second", "60"}, CommandLineAction::Run},
        ActionCase{{"--frames-per-second", "1"}, CommandLineAction::Run},
        ActionCase{{"--frames-per-second", "1000"}, CommandLineAction::Run},
        ActionCase{{"--frames-per-second", "59.94"}, CommandLineAction::Run},
        ActionCase{{"--frames-per-second", "6e1"}, CommandLineAction::Run},
        ActionCase{{"--frames-per-second", ".5e1"}, CommandLineAction::Run},
        // The answers and the values that do not do.
        ActionCase{{"--demo", "--game"}, CommandLineAction::ShowUsage},
        ActionCase{{"--game", "--demo"}, CommandLineAction::ShowUsage},
        ActionCase{{"--playfield"}, CommandLineAction::ShowUsage},
        ActionCase{{"--playfield", ""}, CommandLineAction::ShowUsage},
        ActionCase{{"--playfield", "two"}, CommandLineAction::ShowUsage},
        ActionCase{{"--playfield", "2x"}, CommandLineAction::ShowUsage},
        ActionCase{{"--playfield", "2.5"}, CommandLineAction::ShowUsage},
        ActionCase{{"--playfield", "99999999999"}, CommandLineAction::ShowUsage},
        ActionCase{{"--playfield", "3", "--replay", "run.rec"}, CommandLineAction::ShowUsage},
        ActionCase{{"--replay", "run.rec", "--demo"}, CommandLineAction::ShowUsage},
        ActionCase{{"--frames-per-second"}, CommandLineAction::ShowUsage},
        ActionCase{{"--frames-per-second", "0"}, CommandLineAction::ShowUsage},
        ActionCase{{"--frames-per-second", "-60"}, CommandLineAction::ShowUsage},
        ActionCase{{"--frames-per-second", "1001"}, CommandLineAction::ShowUsage},
        ActionCase{{"--frames-per-second", "nan"}, CommandLineAction::ShowUsage},
        ActionCase{{"--frames-per-second", "60fps"}, CommandLineAction::ShowUsage},
        // Forms a C library's reading of numbers takes and the decimal grammar does not.
        ActionCase{{"--frames-per-second", "+60"}, CommandLineAction::ShowUsage},
        ActionCase{{"--frames-per-second", " 60"}, CommandLineAction::ShowUsage},
        ActionCase{{"--frames-per-second", "0x3C"}, CommandLineAction::ShowUsage},
        ActionCase{{"--frames-per-second", "60,5"}, CommandLineAction::ShowUsage},
        ActionCase{{"--frames-per-second", "infinity"}, CommandLineAction::ShowUsage},
        // Network play, and what does not go with it.
        ActionCase{{"--host"}, CommandLineAction::Run},
        ActionCase{{"--host", "--playfield", "2", "--game"}, CommandLineAction::Run},
        ActionCase{{"--join", "example.org", "--record", "run.rec"}, CommandLineAction::Run},
        ActionCase{{"--host", "0"}, CommandLineAction::ShowUsage},
        ActionCase{{"--host", "65536"}, CommandLineAction::ShowUsage},
        ActionCase{{"--host", "port"}, CommandLineAction::ShowUsage},
        ActionCase{{"--join"}, CommandLineAction::ShowUsage},
        ActionCase{{"--join", ":5000"}, CommandLineAction::ShowUsage},
        ActionCase{{"--join", "::1"}, CommandLineAction::ShowUsage},
        ActionCase{{"--join", "[::1]:5000"}, CommandLineAction::ShowUsage},
        ActionCase{{"--join", "example.org:"}, CommandLineAction::ShowUsage},
        ActionCase{{"--join", "example.org:70000"}, CommandLineAction::ShowUsage},
        ActionCase{{"--host", "--join", "example.org"}, CommandLineAction::ShowUsage},
        ActionCase{{"--join", "a", "--join", "b"}, CommandLineAction::ShowUsage},
        ActionCase{{"--join", "example.org", "--game"}, CommandLineAction::ShowUsage},
        ActionCase{{"--join", "example.org", "--playfield", "1"}, CommandLineAction::ShowUsage},
        ActionCase{{"--host", "--replay", "run.rec"}, CommandLineAction::ShowUsage},
        ActionCase{{"--replay", "run.rec", "--two-players"}, CommandLineAction::ShowUsage}));

TEST(CommandLine, OptionsAreTakenWithTheirValues) {
  ParsedCommandLine parsed = parse({"--integer-scale", "--replay", "game.rec", "--headless"});
  ASSERT_EQ(parsed.action, CommandLineAction::Run);
  EXPECT_TRUE(parsed.options.integerScale);
  EXPECT_EQ(parsed.options.replayFile, "game.rec");
  EXPECT_TRUE(parsed.options.headless);
  EXPECT_TRUE(parsed.options.recordFile.empty());
}

TEST(CommandLine, TheNewOptionsAreTakenWithTheirValues) {
  ParsedCommandLine parsed = parse({"--mute", "--playfield", "-17", "--game", "--two-players",
                                    "--frames-per-second", "59.5", "--no-rumble"});
  ASSERT_EQ(parsed.action, CommandLineAction::Run);
  const CommandLine& o = parsed.options;
  EXPECT_TRUE(o.mute);
  EXPECT_EQ(o.playfield, -17);
  EXPECT_TRUE(o.game);
  EXPECT_FALSE(o.demo);
  EXPECT_TRUE(o.twoPlayers);
  EXPECT_DOUBLE_EQ(o.framesPerSecond, 59.5);
  EXPECT_TRUE(o.noRumble);

  // Without them the questions are asked and frames follow the retraces.
  const CommandLine plain = parse({}).options;
  EXPECT_FALSE(plain.mute || plain.demo || plain.game || plain.twoPlayers || plain.noRumble);
  EXPECT_FALSE(plain.playfield.has_value());
  EXPECT_EQ(plain.framesPerSecond, 0.0);
}

TEST(CommandLine, HostAndJoinTakeTheirPortsAndAddresses) {
  struct Case {
    std::vector<const char*> args;
    NetworkRole role;
    std::string hostName;
    uint16_t port;
  };
  const Case cases[] = {
      {{}, NetworkRole::None, "", 28753},
      {{"--host"}, NetworkRole::Host, "", 28753},
      {{"--host", "4000", "--demo"}, NetworkRole::Host, "", 4000},
      {{"--host", "--demo"}, NetworkRole::Host, "", 28753},
      {{"--join", "192.168.1.20"}, NetworkRole::Join, "192.168.1.20", 28753},
      {{"--join", "table.example.org:65535"}, NetworkRole::Join, "table.example.org", 65535},
      {{"--join", "127.0.0.1:1"}, NetworkRole::Join, "127.0.0.1", 1},
  };
  for (const Case& c : cases) {
    ParsedCommandLine parsed = parse(c.args);
    ASSERT_EQ(parsed.action, CommandLineAction::Run) << parsed.problem;
    EXPECT_EQ(parsed.options.network, c.role);
    EXPECT_EQ(parsed.options.hostName, c.hostName);
    EXPECT_EQ(parsed.options.port, c.port);
  }
  EXPECT_TRUE(parse({"--host", "4000", "--demo"}).options.demo) << "the option after the port";
}

TEST(CommandLine, AWrongAnswerSaysWhatWouldDo) {
  EXPECT_NE(parse({"--playfield", "x"}).problem.find("1, 2, 3 or 4"), std::string::npos);
  EXPECT_NE(parse({"--demo", "--game"}).problem.find("--demo and --game"), std::string::npos);
  EXPECT_NE(parse({"--frames-per-second", "0"}).problem.find("1 to 1000"), std::string::npos);
  EXPECT_NE(parse({"--join", "a:0"}).problem.find("HOST:PORT"), std::string::npos);
  EXPECT_NE(parse({"--join", "[::1]:5000"}).problem.find("IPv4"), std::string::npos);
  EXPECT_NE(parse({"--join", "a", "--demo"}).problem.find("from the host"), std::string::npos);
}

TEST(CommandLine, AnUnknownArgumentIsNamedOnOneLine) {
  ParsedCommandLine parsed = parse({"--fast"});
  std::string line = usageLine("Tablo", parsed.problem);
  EXPECT_NE(line.find("'--fast'"), std::string::npos);
  EXPECT_EQ(line.find('\n'), line.size() - 1);
  EXPECT_EQ(line.rfind("Tablo: ", 0), 0u);
}

TEST(CommandLine, HelpNamesEveryOptionAndVersionTheProgram) {
  std::string help = helpText("Tablo2");
  for (const char* option :
       {"--integer-scale", "--record", "--replay", "--headless", "--help", "--version", "--mute",
        "--playfield N", "--demo", "--game", "--frames-per-second N", "--two-players",
        "--no-rumble", "--host [PORT]", "--join HOST[:PORT]"}) {
    EXPECT_NE(help.find(option), std::string::npos) << option;
  }
  EXPECT_EQ(versionText("Tablo2").rfind("Tablo2 ", 0), 0u);
}

}  // namespace
