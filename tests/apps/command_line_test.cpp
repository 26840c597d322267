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

class CommandLineAction_ : public ::testing::TestWithParam<ActionCase> {};

TEST_P(CommandLineAction_, EachFormAsksForItsAction) {
  EXPECT_EQ(parse(GetParam().args).action, GetParam().action);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, CommandLineAction_,
    ::testing::Values(ActionCase{{}, CommandLineAction::Run},
                      ActionCase{{"--help"}, CommandLineAction::ShowHelp},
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
                      ActionCase{{"--record", "a", "--replay", "b"},
                                 CommandLineAction::ShowUsage}));

TEST(CommandLine, OptionsAreTakenWithTheirValues) {
  ParsedCommandLine parsed = parse({"--integer-scale", "--replay", "game.rec", "--headless"});
  ASSERT_EQ(parsed.action, CommandLineAction::Run);
  EXPECT_TRUE(parsed.options.integerScale);
  EXPECT_EQ(parsed.options.replayFile, "game.rec");
  EXPECT_TRUE(parsed.options.headless);
  EXPECT_TRUE(parsed.options.recordFile.empty());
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
       {"--integer-scale", "--record", "--replay", "--headless", "--help", "--version"}) {
    EXPECT_NE(help.find(option), std::string::npos) << option;
  }
  EXPECT_EQ(versionText("Tablo2").rfind("Tablo2 ", 0), 0u);
}

}  // namespace
