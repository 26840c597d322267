// The screen itself: the mode table, opening through a platform's ways to show in their order
// with the window fallback, the defaults of a new screen, colours, the title, and what every
// operation does without a screen.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display/screen.h"
#include "platform/headless/headless_platform.h"
#include "platform/platform.h"

namespace {

// Back ends that open only in the states a test allows, and record every attempt.
struct Attempt {
  std::string backend;
  bool fullScreen;
  int32_t refreshRate;
  bool operator==(const Attempt&) const = default;
};

std::vector<Attempt> attempts;
bool firstOpensFullScreen = false;
bool secondOpensWindow = false;
bool secondOpensAnyRate = false;
std::string lastTitle;

bool openFirst(const ScreenRequest& request, ScreenShown& shown) {
  attempts.push_back({"first", request.fullScreen, request.refreshRate});
  shown.fullScreen = request.fullScreen;
  shown.presenterName = "first";
  return request.fullScreen && firstOpensFullScreen;
}

bool openSecond(const ScreenRequest& request, ScreenShown& shown) {
  attempts.push_back({"second", request.fullScreen, request.refreshRate});
  shown.fullScreen = request.fullScreen;
  shown.presenterName = "second";
  return (!request.fullScreen && secondOpensWindow) ||
         (request.refreshRate == 0 && secondOpensAnyRate);
}

void closeNothing() {}
void recordTitle(const std::string& title) {
  lastTitle = title;
}
void ignoreMouse(int32_t, int32_t, int32_t, int32_t) {}
RetraceWait noRetrace() {
  return {true, 0};
}
void* noWindow() {
  return nullptr;
}

bool desktop(DesktopInfo& info) {
  info.width = 1920;
  info.height = 1080;
  info.bitsPerPixel = 24;
  info.refreshRate = 60;
  return true;
}

// A platform with two ways to show the screen, tried in turn as the desktop tries its two.
bool openFirstOrSecond(const ScreenRequest& request, ScreenShown& shown) {
  return openWithFirstOf({openFirst, openSecond}, request, shown);
}

void noInput(FrameInput&) {}
void noPause(int32_t) {}

constinit const Platform twoWays = {
    .name = "two ways",
    .openScreen = openFirstOrSecond,
    .closeScreen = closeNothing,
    .desktopInfo = desktop,
    .waitRetrace = noRetrace,
    .setTitle = recordTitle,
    .setMouse = ignoreMouse,
    .windowHandle = noWindow,
    .takeInput = noInput,
    .clock = steadyClockNs,
    .pause = noPause,
    .awaitKey = noPause,
    .rumble = nullptr,
    .showMessageBox = showBoxOnStandardError,
    .sound = nullptr,
};

class ScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    closeScreen();
    attempts.clear();
    firstOpensFullScreen = secondOpensWindow = secondOpensAnyRate = false;
    usePlatform(twoWays);
  }
  void TearDown() override {
    closeScreen();
    useHeadlessPlatform();
  }
};

TEST_F(ScreenTest, FullScreenIsTriedOnEveryBackEndBeforeTheWindow) {
  secondOpensWindow = true;
  ASSERT_EQ(setScreenMode(18, 32, 0, fullScreenFlag, 75), DisplayError::None);
  const std::vector<Attempt> expected = {
      {"first", true, 75},  {"first", true, 0},  {"second", true, 75},  {"second", true, 0},
      {"first", false, 75}, {"first", false, 0}, {"second", false, 75},
  };
  EXPECT_EQ(attempts, expected);
  EXPECT_FALSE(currentScreen()->fullScreen);
  EXPECT_EQ(getScreenInfo().presenterName, "second");
}

TEST_F(ScreenTest, AnyRateIsTriedRightAfterTheRequestedOne) {
  secondOpensAnyRate = true;
  ASSERT_EQ(setScreenMode(19, 32, 0, fullScreenFlag, 75), DisplayError::None);
  EXPECT_EQ(attempts.back(), (Attempt{"second", true, 0}));
  EXPECT_EQ(attempts.size(), 4u);
}

TEST_F(ScreenTest, NoBackEndMeansNoScreen) {
  EXPECT_EQ(setScreenMode(18, 32, 0, fullScreenFlag, 0), DisplayError::IllegalFunctionCall);
  EXPECT_EQ(currentScreen(), nullptr);
  EXPECT_EQ(attempts.size(), 4u);

  // Without a screen nothing is drawn or waited for, and the desktop is reported.
  EXPECT_EQ(waitRetrace(), DisplayError::IllegalFunctionCall);
  EXPECT_EQ(setMouse(0, 0, 0, -1), DisplayError::IllegalFunctionCall);
  EXPECT_EQ(setTextCursor(1, 1), DisplayError::IllegalFunctionCall);
  ScreenInfo info = getScreenInfo();
  EXPECT_EQ(info.width, 1920);
  EXPECT_EQ(info.height, 1080);
  EXPECT_EQ(info.bitsPerPixel, 24);
  EXPECT_EQ(info.refreshRate, 60);
  EXPECT_EQ(info.bytesPerPixel, 0);
  EXPECT_EQ(info.pitch, 0);
  EXPECT_EQ(info.presenterName, "");
}

TEST_F(ScreenTest, ModeTableAndDepths) {
  firstOpensFullScreen = true;
  struct Case {
    int32_t mode, depth;
    DisplayError result;
    int32_t width, height, columns, rows, bitsPerPixel;
  };
  const Case cases[] = {
      {18, 32, DisplayError::None, 640, 480, 80, 30, 32},
      {19, 32, DisplayError::None, 800, 600, 100, 37, 32},
      {20, 32, DisplayError::None, 1024, 768, 128, 48, 32},
      {21, 32, DisplayError::None, 1280, 1024, 160, 64, 32},
      {18, 24, DisplayError::None, 640, 480, 80, 30, 32},
      {18, 15, DisplayError::None, 640, 480, 80, 30, 16},
      {18, 8, DisplayError::None, 640, 480, 80, 30, 8},
      {22, 32, DisplayError::IllegalFunctionCall, 0, 0, 0, 0, 0},
      {17, 32, DisplayError::IllegalFunctionCall, 0, 0, 0, 0, 0},
      {0, 32, DisplayError::IllegalFunctionCall, 0, 0, 0, 0, 0},
      {18, 12, DisplayError::IllegalFunctionCall, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " depth " << c.depth);
    // A refused request leaves the screen before it as it was.
    ASSERT_EQ(setScreenMode(21, 32, 0, fullScreenFlag, 0), DisplayError::None);
    ASSERT_EQ(setScreenMode(c.mode, c.depth, 0, fullScreenFlag, 0), c.result);
    const ScreenContext& s = *currentScreen();
    if (c.result != DisplayError::None) {
      EXPECT_EQ(s.width, 1280);
      continue;
    }
    EXPECT_EQ(s.width, c.width);
    EXPECT_EQ(s.height, c.height);
    EXPECT_EQ(s.textColumns, c.columns);
    EXPECT_EQ(s.textRows, c.rows);
    EXPECT_EQ(s.cellHeight, 16);
    EXPECT_EQ(s.bitsPerPixel, c.bitsPerPixel);
    EXPECT_EQ(s.pitch, c.width * (c.bitsPerPixel / 8));
    EXPECT_EQ(s.pageCount, 1);
  }
}

TEST_F(ScreenTest, NewScreenIsBlackWithDefaultColoursAndHomeCursor) {
  firstOpensFullScreen = true;
  ASSERT_EQ(setScreenMode(18, 32, 3, fullScreenFlag, 0), DisplayError::None);
  const ScreenContext& s = *currentScreen();
  EXPECT_EQ(s.pageCount, 3);
  for (uint32_t pixel : s.pages[0]) {
    ASSERT_EQ(pixel, defaultBackground);
  }
  EXPECT_EQ(s.foreground, defaultForeground);
  EXPECT_EQ(s.textCursor.row, 0);
  EXPECT_EQ(s.textCursor.column, 0);
  EXPECT_EQ(s.clip.right, 639);
  EXPECT_EQ(s.clip.bottom, 479);
  for (uint8_t dirty : s.dirtyRows) {
    ASSERT_EQ(dirty, 1);
  }
}

TEST_F(ScreenTest, ColoursKeepWhatIsLeftOutAndClearingUsesTheBackground) {
  firstOpensFullScreen = true;
  ASSERT_EQ(setScreenMode(18, 32, 0, fullScreenFlag, 0), DisplayError::None);
  EXPECT_EQ(setColours(0xFFFF00, 0x143214), defaultForeground);
  EXPECT_EQ(setColours(std::nullopt, 0x000001), 0xFFFF00u);
  EXPECT_EQ(currentScreen()->foreground, 0xFFFF00u);
  EXPECT_EQ(setColours(0x00FF00, std::nullopt), 0xFFFF00u);
  EXPECT_EQ(currentScreen()->background, 0x000001u);
  setColours(0xFFFF00, 0x143214);
  setTextCursor(5, 7);
  clearScreen();
  for (uint32_t pixel : currentScreen()->pages[0]) {
    ASSERT_EQ(pixel, 0x143214u);
  }
  EXPECT_EQ(currentScreen()->textCursor.row, 0);
  EXPECT_EQ(currentScreen()->textCursor.column, 0);
  EXPECT_EQ(currentScreen()->penX, 320);
  EXPECT_EQ(currentScreen()->penY, 240);
}

TEST_F(ScreenTest, TitleIsCutTo127Characters) {
  firstOpensFullScreen = true;
  ASSERT_EQ(setScreenMode(18, 32, 0, fullScreenFlag, 0), DisplayError::None);
  const std::string longTitle(200, 'T');
  setWindowTitle(longTitle);
  EXPECT_EQ(lastTitle, std::string(127, 'T'));
  EXPECT_EQ(windowTitle(), std::string(127, 'T'));
  setWindowTitle("Kesto's Tablo");
  EXPECT_EQ(lastTitle, "Kesto's Tablo");
}

}  // namespace
