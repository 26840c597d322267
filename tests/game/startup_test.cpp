// The whole program in memory, from the first prompt to its exit: the answers and Escape
// wait in the key queue, pauses and retraces pass at once, and a sound service that writes
// every call to standard error shows the order of the sound steps.

#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "display/screen.h"
#include "game/constants.h"
#include "game/edition.h"
#include "game/startup.h"
#include "game/state.h"
#include "input/input.h"
#include "platform/headless/headless_platform.h"
#include "platform/pending_input.h"
#include "tests/display/test_platform.h"
#include "tests/game/design_values.h"
#include "tests/game/play_fixture.h"

namespace {

void say(const char* what) {
  std::fprintf(stderr, "%s\n", what);
}

void createSlots() {
  say("slots");
}
void setFormat(uint16_t channels, uint32_t rate, uint16_t bits) {
  std::fprintf(stderr, "format %d %u %d\n", channels, unsigned(rate), bits);
}
int32_t open(void*) {
  say("open");
  return 0;
}
int32_t load(int32_t slot, const char* file, int32_t count) {
  std::fprintf(stderr, "load %d %s %d\n", slot, file, count);
  return 0;
}
int32_t play(int32_t slot) {
  std::fprintf(stderr, "play %d\n", slot);
  return 0;
}
int32_t playIfIdle(int32_t, int32_t) {
  return 0;
}
int32_t close() {
  say("close");
  return 0;
}

const SoundService tellingSound = {createSlots, setFormat, open, load, play, playIfIdle, close};

// The full program with the sound service above; the silent one as the fixture has it.
const Edition& withSound() {
  static const Edition edition = [] {
    Edition full = fullEdition;
    full.sound = &tellingSound;
    return full;
  }();
  return edition;
}
const Edition& silent = silentEdition;

void noPause(int32_t) {}

// Playfield 1, demo, and Escape for the first frame.
void typeAnswersAndEscape() {
  std::lock_guard lock(pendingInputLock);
  for (int32_t key : {int32_t('1'), 13, int32_t('0'), 13, escapeKey}) {
    pushKey(key);
  }
}

void runWithKeys(const Edition& chosen) {
  useTestPlatform(noPause);
  typeAnswersAndEscape();
  runGame(chosen);
}

TEST(StartUpDeathTest, FullProgramRunsItsSoundStepsInOrderAndEndsWithStatus0) {
  EXPECT_EXIT(runWithKeys(withSound()), testing::ExitedWithCode(0),
              "^slots\nformat 2 11025 8\nopen\n"
              "load 0 tennisball.wav 1\nload 1 aufschlag.wav 1\nload 2 bande.wav 1\n"
              "load 3 lachen.wav 1\nload 4 groan2.wav 1\n"
              "play 0\nclose\n$");
}

TEST(StartUpDeathTest, SilentProgramEndsWithStatus0AndSaysNothing) {
  EXPECT_EXIT(runWithKeys(silent), testing::ExitedWithCode(0), "^$");
}

// A sound service that tells what the game holds when the device is opened (after the
// playfield question) and when the serve sound plays (after the demo/game question), and
// queues Escape at the serve so that the first frame ends the run.
std::vector<int32_t> keysAtOpen;  // what the player types while the device opens

void pushKeys(const std::vector<int32_t>& keys) {
  std::lock_guard lock(pendingInputLock);
  for (int32_t key : keys) {
    pushKey(key);
  }
}

int32_t openTellingSize(void*) {
  std::fprintf(stderr, "open %dx%d\n", game.screenWidth, game.screenHeight);
  pushKeys(keysAtOpen);
  return 0;
}
int32_t playTellingMode(int32_t) {
  std::fprintf(stderr, "mode %d\n", game.playMode);
  pushKeys({escapeKey});
  return 0;
}
const SoundService answersSound = {createSlots, setFormat, openTellingSize, load, playTellingMode,
                                   playIfIdle,  close};

// What a run printed holds `first` and, after it, `later`: the size the device opened for,
// then the mode the game took. (Not a regular expression: GoogleTest's on Windows has no
// groups or alternatives.)
class SaysInOrder : public testing::MatcherInterface<const std::string&> {
 public:
  SaysInOrder(std::string first, std::string later)
      : first(std::move(first)), later(std::move(later)) {}
  bool MatchAndExplain(const std::string& printed,
                       testing::MatchResultListener* /*listener*/) const override {
    const size_t at = printed.find(first);
    return at != std::string::npos && printed.find(later, at + first.size()) != std::string::npos;
  }
  void DescribeTo(std::ostream* out) const override {
    *out << "says \"" << first << "\" and later \"" << later << "\"";
  }

 private:
  std::string first;
  std::string later;
};

testing::Matcher<const std::string&> saysInOrder(const char* first, const char* later) {
  return testing::MakeMatcher(new SaysInOrder(first, later));
}

void runWithAnswers(const Edition& chosen, const StartAnswers& answers) {
  useTestPlatform(noPause);
  runGame(chosen, answers);
}

TEST(StartUpDeathTest, GivenAnswersAreTypedIntoTheirQuestions) {
  Edition telling = fullEdition;
  telling.sound = &answersSound;
  struct Case {
    StartAnswers answers;
    const char* opened;
    const char* mode;
  };
  const Case cases[] = {
      {{"2", "1"}, "open 800x600\n", "\nmode 1\n"},
      {{"4", "0"}, "open 1280x1024\n", "\nmode 0\n"},
      {{"-1", "1"}, "open 1024x768\n", "\nmode 1\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EXIT(runWithAnswers(telling, c.answers), testing::ExitedWithCode(0),
                saysInOrder(c.opened, c.mode))
        << c.answers.playfield;
  }
}

// One answer given, the other typed by the player: before the start for the playfield, and
// while the device opens for the demo/game question.
TEST(StartUpDeathTest, OneGivenAnswerLeavesTheOtherQuestionToThePlayer) {
  Edition telling = fullEdition;
  telling.sound = &answersSound;
  auto typeThenRun = [&](std::vector<int32_t> before, std::vector<int32_t> atOpen,
                         const StartAnswers& answers) {
    keysAtOpen = std::move(atOpen);
    pushKeys(before);
    runWithAnswers(telling, answers);
  };
  EXPECT_EXIT(typeThenRun({}, {'0', 13}, {"2", ""}), testing::ExitedWithCode(0),
              saysInOrder("open 800x600\n", "\nmode 0\n"));
  EXPECT_EXIT(typeThenRun({'4', 13}, {}, {"", "1"}), testing::ExitedWithCode(0),
              saysInOrder("open 1280x1024\n", "\nmode 1\n"));
}

TEST(StartUpDeathTest, WithoutAnyDisplayTheProgramSaysSoAndEndsWithStatus2) {
  auto runWithoutDisplay = [](const Edition& chosen) {
    usePlatform(platformWithoutDisplay);
    runGame(chosen);
  };
  EXPECT_EXIT(runWithoutDisplay(silent), testing::ExitedWithCode(design::noDisplayStatus),
              "kein Bildschirm");
  EXPECT_EXIT(runWithoutDisplay(withSound()), testing::ExitedWithCode(design::noDisplayStatus),
              "^slots\n.*kein Bildschirm");
}

}  // namespace
