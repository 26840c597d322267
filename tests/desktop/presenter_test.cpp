// The real presenter on a real display: the game's thread draws, prints, switches modes and
// reads keys while the presenter thread copies rows and pumps events. Run on a private Xvfb
// display (and under ThreadSanitizer by ./test).

#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <thread>
#include <vector>

#include "display/draw.h"
#include "display/screen.h"
#include "display/text.h"
#include "input/input.h"
#include "pacing/frame_stats.h"
#include "platform/desktop/desktop_platform.h"
#include "platform/desktop/sdl_gamepad.h"
#include "platform/gamepad_seats.h"
#include "platform/platform.h"
#include "tests/display/test_platform.h"

namespace {

constexpr auto showTimeout = std::chrono::seconds(5);

bool anyRowWaiting() {
  std::lock_guard lock(screenLock);
  ScreenContext* screen = currentScreen();
  return std::any_of(screen->dirtyRows.begin(), screen->dirtyRows.end(),
                     [](uint8_t dirty) { return dirty != 0; });
}

// Polls until `holds` is true, or the time-out.
bool eventually(const std::function<bool()>& holds) {
  auto deadline = std::chrono::steady_clock::now() + showTimeout;
  while (!holds()) {
    if (std::chrono::steady_clock::now() > deadline) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Pauses as the game does after drawing, which has the presenter show the changed rows, and
// waits until it has taken every one of them to the display.
bool everyRowShown() {
  sleepMs(1);
  return eventually([] { return !anyRowWaiting(); });
}

class PresenterTest : public ::testing::Test {
 protected:
  void SetUp() override { useDesktopPlatform(); }
  void TearDown() override { closeScreen(); }
};

// A display server that goes away closes its end of the connection. A write the program
// makes to it before it has seen the close must fail, so that the loss is reported, instead
// of ending the process by SIGPIPE.
TEST_F(PresenterTest, AWriteToAConnectionItsServerClosedFailsAndTheProgramGoesOn) {
  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
  close(ends[1]);
  const char request = 0;
  EXPECT_EQ(write(ends[0], &request, 1), -1);
  EXPECT_EQ(errno, EPIPE);
  close(ends[0]);
}

TEST_F(PresenterTest, OpensTheModeAndShowsEveryChangedRow) {
  ASSERT_EQ(setScreenMode(18, 32, 0, fullScreenFlag, 0), DisplayError::None);
  ScreenInfo info = getScreenInfo();
  EXPECT_EQ(info.width, 640);
  EXPECT_EQ(info.height, 480);
  EXPECT_NE(info.presenterName.find("SDL"), std::string::npos);
  setColours(0xFFFF00, 0x143214);
  clearScreen();
  EXPECT_TRUE(everyRowShown());

  // A stretch of play: shapes drawn and erased each frame, paced by the retrace wait.
  for (int frame = 0; frame < 120; ++frame) {
    float x = float(10 + frame * 4);
    drawCircle(x, 240, 8, 0xFFFF00, 0);
    drawLine(10, float(frame), 20, float(frame + 80), 0xFF0000, LineShape::FilledBox, solidStyle);
    isKeyDown(scanUp);
    readKey();
    waitRetrace();
    drawCircle(x, 240, 8, 0x143214, 0);
  }
  setTextCursor(1, 1);
  printText("0    0", true);
  EXPECT_TRUE(everyRowShown());
}

TEST_F(PresenterTest, OnTheVblankEachWaitReturnsWithItsFrameCopied) {
  ASSERT_EQ(setScreenMode(18, 32, 0, fullScreenFlag, 0), DisplayError::None);
  EXPECT_NE(getScreenInfo().presenterName.find("vblank"), std::string::npos);
  const FrameStats& stats = programFrameStats();
  const int64_t onVblankBefore = stats.onVblank;
  for (int frame = 0; frame < 60; ++frame) {
    const int64_t onVblank = stats.onVblank;
    drawCircle(float(10 + frame * 4), 240, 8, 0xFFFF00, 0);
    waitRetrace();
    // A wait given up on a busy machine sleeps instead, and the copy may come later.
    if (stats.onVblank > onVblank) {
      EXPECT_FALSE(anyRowWaiting()) << "frame " << frame;
    }
  }
  EXPECT_GT(stats.onVblank, onVblankBefore);
}

TEST_F(PresenterTest, TitleMouseAndModeSwitchesWhileShowing) {
  ASSERT_EQ(setScreenMode(18, 32, 0, fullScreenFlag, 0), DisplayError::None);
  setWindowTitle("Presenter test");
  EXPECT_NE(findWindowByTitle("Presenter test"), nullptr);
  EXPECT_EQ(findWindowByTitle("Presenter tes"), nullptr);
  EXPECT_EQ(setMouse(0, 0, 0, -1), DisplayError::None);

  for (int32_t mode : {19, 21, 18}) {
    ASSERT_EQ(setScreenMode(mode, 32, 0, fullScreenFlag, 0), DisplayError::None);
    const ScreenModeRow* row = findScreenMode(mode);
    EXPECT_EQ(getScreenInfo().width, row->width);
    drawLine(0, 0, float(row->width - 1), float(row->height - 1), 0xFFFFFF, LineShape::Line,
             solidStyle);
    EXPECT_TRUE(everyRowShown()) << "mode " << mode;
    // The title given once stays with every new window.
    EXPECT_NE(findWindowByTitle("Presenter test"), nullptr);
  }
}

// A game controller that SDL itself provides, plugged in and pulled out while the presenter
// shows the screen.
struct VirtualPad {
  void plugIn() {
    SDL_VirtualJoystickDesc pad{};
    pad.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    pad.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    pad.naxes = SDL_CONTROLLER_AXIS_MAX;
    pad.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    pad.name = "Test pad";
    pad.userdata = this;
    pad.Rumble = noteRumble;
    int deviceIndex = SDL_JoystickAttachVirtualEx(&pad);
    ASSERT_GE(deviceIndex, 0) << SDL_GetError();
    joystick = SDL_JoystickOpen(deviceIndex);
    ASSERT_NE(joystick, nullptr) << SDL_GetError();
  }
  // The presenter opens the pad as a game controller once it sees it arrive.
  bool takenByPresenter() const {
    return SDL_GameControllerFromInstanceID(SDL_JoystickInstanceID(joystick)) != nullptr;
  }
  void plugInAndWait() {
    plugIn();
    ASSERT_TRUE(eventually([&] { return takenByPresenter(); }));
  }
  // Device indices move up as other pads go, so the pad is found by its instance.
  void unplug() {
    if (joystick == nullptr) {
      return;
    }
    SDL_JoystickID id = SDL_JoystickInstanceID(joystick);
    SDL_JoystickClose(joystick);
    joystick = nullptr;
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
      if (SDL_JoystickGetDeviceInstanceID(i) == id) {
        SDL_JoystickDetachVirtual(i);
        return;
      }
    }
  }
  void press(SDL_GameControllerButton button, bool down) {
    ASSERT_EQ(SDL_JoystickSetVirtualButton(joystick, button, down ? 1 : 0), 0);
  }
  void tilt(SDL_GameControllerAxis axis, int16_t value) {
    ASSERT_EQ(SDL_JoystickSetVirtualAxis(joystick, axis, value), 0);
  }

  // The motors' strengths SDL set, in order (0, 0 when a rumble ends).
  struct Motors {
    uint16_t low;
    uint16_t high;
    bool operator==(const Motors&) const = default;
  };
  std::vector<Motors> rumbles() {
    std::lock_guard lock(rumbleMutex);
    return felt;
  }

  SDL_Joystick* joystick = nullptr;

 private:
  // SDL calls it on the thread that asks for the rumble, or that ends it in an update.
  static int noteRumble(void* self, Uint16 low, Uint16 high) {
    auto* pad = static_cast<VirtualPad*>(self);
    std::lock_guard lock(pad->rumbleMutex);
    pad->felt.push_back({low, high});
    return 0;
  }
  std::mutex rumbleMutex;
  std::vector<Motors> felt;
};

class GamepadTest : public PresenterTest {
 protected:
  void SetUp() override {
    PresenterTest::SetUp();
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError();
  }
  void TearDown() override {
    for (VirtualPad* each : {&pad, &second, &third}) {
      each->unplug();
    }
    PresenterTest::TearDown();
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    seatGamepads({arrowPadKeys});
  }

  // The game sees the presenter's key states at its next tick, taken here.
  static bool held(int32_t scan) {
    takeFrameInput(InputTick::Poll);
    return isKeyDown(scan) != 0;
  }

  VirtualPad pad;
  VirtualPad second;
  VirtualPad third;
};

TEST_F(GamepadTest, DPadHoldsTheArrowKeyStatesWhilePressed) {
  ASSERT_EQ(setScreenMode(18, 32, 0, fullScreenFlag, 0), DisplayError::None);
  ASSERT_NO_FATAL_FAILURE(pad.plugInAndWait());
  struct Case {
    SDL_GameControllerButton button;
    int32_t scan;
  };
  for (Case c : {Case{SDL_CONTROLLER_BUTTON_DPAD_UP, scanUp},
                 Case{SDL_CONTROLLER_BUTTON_DPAD_DOWN, scanDown},
                 Case{SDL_CONTROLLER_BUTTON_DPAD_LEFT, scanLeft},
                 Case{SDL_CONTROLLER_BUTTON_DPAD_RIGHT, scanRight}}) {
    pad.press(c.button, true);
    EXPECT_TRUE(eventually([&] { return held(c.scan); })) << "scan code " << c.scan;
    pad.press(c.button, false);
    EXPECT_TRUE(eventually([&] { return !held(c.scan); })) << "scan code " << c.scan;
  }
  EXPECT_EQ(readKey(), "") << "the D-pad queues no keys";
}

TEST_F(GamepadTest, LeftStickPastTheDeadZoneHoldsTheArrowKeyStates) {
  ASSERT_EQ(setScreenMode(18, 32, 0, fullScreenFlag, 0), DisplayError::None);
  ASSERT_NO_FATAL_FAILURE(pad.plugInAndWait());
  constexpr int16_t edge = stickDeadZone;
  constexpr int16_t past = stickDeadZone + 1;
  struct Case {
    SDL_GameControllerAxis axis;
    int16_t value;
    int32_t scan;  // -1: the stick holds no key
  };
  const Case cases[] = {
      {SDL_CONTROLLER_AXIS_LEFTY, -past, scanUp},   {SDL_CONTROLLER_AXIS_LEFTY, past, scanDown},
      {SDL_CONTROLLER_AXIS_LEFTX, -past, scanLeft}, {SDL_CONTROLLER_AXIS_LEFTX, past, scanRight},
      {SDL_CONTROLLER_AXIS_LEFTY, -32768, scanUp},  {SDL_CONTROLLER_AXIS_LEFTX, 32767, scanRight},
      {SDL_CONTROLLER_AXIS_LEFTY, -edge, -1},       {SDL_CONTROLLER_AXIS_LEFTX, edge, -1},
  };
  for (const Case& c : cases) {
    bool vertical = c.axis == SDL_CONTROLLER_AXIS_LEFTY;
    // The D-pad on the other axis marks the moment the presenter has taken the new state.
    SDL_GameControllerButton marker =
        vertical ? SDL_CONTROLLER_BUTTON_DPAD_LEFT : SDL_CONTROLLER_BUTTON_DPAD_UP;
    int32_t markerScan = vertical ? scanLeft : scanUp;
    pad.tilt(c.axis, c.value);
    pad.press(marker, true);
    ASSERT_TRUE(eventually([&] { return held(markerScan) && (c.scan < 0 || held(c.scan)); }))
        << "axis " << c.axis << " at " << c.value;
    if (c.scan < 0) {
      EXPECT_FALSE(held(vertical ? scanUp : scanLeft)) << "axis " << c.axis << " at " << c.value;
      EXPECT_FALSE(held(vertical ? scanDown : scanRight)) << "axis " << c.axis << " at " << c.value;
    }
    pad.tilt(c.axis, 0);
    pad.press(marker, false);
    ASSERT_TRUE(eventually([&] { return !held(markerScan) && (c.scan < 0 || !held(c.scan)); }));
  }
}

TEST_F(GamepadTest, BackIsEscapeAndAPadPluggedInEarlierCounts) {
  pad.plugIn();  // before the screen opens: the presenter finds it as it starts
  ASSERT_EQ(setScreenMode(18, 32, 0, fullScreenFlag, 0), DisplayError::None);
  ASSERT_TRUE(eventually([&] { return pad.takenByPresenter(); }));
  flushKeys();
  pad.press(SDL_CONTROLLER_BUTTON_BACK, true);
  EXPECT_TRUE(eventually([] { return held(scanEscape); }));
  EXPECT_EQ(readKey(), "\x1b");
  pad.press(SDL_CONTROLLER_BUTTON_BACK, false);
  EXPECT_TRUE(eventually([] { return !held(scanEscape); }));
  EXPECT_EQ(readKey(), "") << "one press, one Escape";
  // Other buttons do nothing.
  pad.press(SDL_CONTROLLER_BUTTON_A, true);
  pad.press(SDL_CONTROLLER_BUTTON_DPAD_DOWN, true);
  EXPECT_TRUE(eventually([] { return held(scanDown); }));
  EXPECT_EQ(readKey(), "");
}

TEST_F(GamepadTest, PullingThePadOutReleasesItsKeys) {
  ASSERT_EQ(setScreenMode(18, 32, 0, fullScreenFlag, 0), DisplayError::None);
  ASSERT_NO_FATAL_FAILURE(pad.plugInAndWait());
  pad.press(SDL_CONTROLLER_BUTTON_DPAD_UP, true);
  pad.press(SDL_CONTROLLER_BUTTON_BACK, true);
  pad.tilt(SDL_CONTROLLER_AXIS_LEFTX, 32767);
  ASSERT_TRUE(eventually([] { return held(scanUp) && held(scanRight) && held(scanEscape); }));
  pad.unplug();
  EXPECT_TRUE(eventually([] { return !held(scanUp) && !held(scanRight) && !held(scanEscape); }));
  // A pad plugged in again is taken as a new one.
  ASSERT_NO_FATAL_FAILURE(pad.plugInAndWait());
  pad.press(SDL_CONTROLLER_BUTTON_DPAD_LEFT, true);
  EXPECT_TRUE(eventually([] { return held(scanLeft); }));
}

// Two players at one machine: each pad holds the keys of its seat, and keeps its seat while
// another pad goes and comes.
TEST_F(GamepadTest, EachPadHoldsTheKeysOfItsSeat) {
  constexpr PadKeys letterKeys{0x11, 0x1F, 0x1E, 0x20};  // W, S, A, D
  seatGamepads({letterKeys, arrowPadKeys});
  ASSERT_EQ(setScreenMode(18, 32, 0, fullScreenFlag, 0), DisplayError::None);
  ASSERT_NO_FATAL_FAILURE(pad.plugInAndWait());
  ASSERT_NO_FATAL_FAILURE(second.plugInAndWait());

  struct Case {
    VirtualPad* pad;
    SDL_GameControllerButton button;  // SDL_CONTROLLER_BUTTON_INVALID: the stick, pushed left
    int32_t scan;
    int32_t notScan;  // the same direction of the other seat
  };
  const Case cases[] = {
      {&pad, SDL_CONTROLLER_BUTTON_DPAD_UP, letterKeys.up, scanUp},
      {&pad, SDL_CONTROLLER_BUTTON_INVALID, letterKeys.left, scanLeft},
      {&second, SDL_CONTROLLER_BUTTON_DPAD_UP, scanUp, letterKeys.up},
      {&second, SDL_CONTROLLER_BUTTON_DPAD_RIGHT, scanRight, letterKeys.right},
  };
  for (const Case& c : cases) {
    bool stick = c.button == SDL_CONTROLLER_BUTTON_INVALID;
    if (stick) {
      c.pad->tilt(SDL_CONTROLLER_AXIS_LEFTX, -32768);
    } else {
      c.pad->press(c.button, true);
    }
    EXPECT_TRUE(eventually([&] { return held(c.scan); })) << "scan code " << c.scan;
    EXPECT_FALSE(held(c.notScan)) << "scan code " << c.notScan;
    if (stick) {
      c.pad->tilt(SDL_CONTROLLER_AXIS_LEFTX, 0);
    } else {
      c.pad->press(c.button, false);
    }
    EXPECT_TRUE(eventually([&] { return !held(c.scan); })) << "scan code " << c.scan;
  }

  // The first pad goes: the second keeps the arrows, and a pad plugged in now takes the free
  // first seat.
  pad.unplug();
  ASSERT_NO_FATAL_FAILURE(third.plugInAndWait());
  third.press(SDL_CONTROLLER_BUTTON_DPAD_DOWN, true);
  second.press(SDL_CONTROLLER_BUTTON_DPAD_LEFT, true);
  EXPECT_TRUE(eventually([] { return held(0x1F) && held(scanLeft); }));
  EXPECT_FALSE(held(scanDown));
  EXPECT_FALSE(held(0x1E));
}

// A stroke's rumble goes to the pads that steer with the key asked for, and ends by itself.
TEST_F(GamepadTest, ARumbleGoesToThePadsOfTheKeyAndEnds) {
  constexpr PadKeys letterKeys{0x11, 0x1F, 0x1E, 0x20};  // W, S, A, D
  seatGamepads({letterKeys, arrowPadKeys});
  ASSERT_EQ(setScreenMode(18, 32, 0, fullScreenFlag, 0), DisplayError::None);
  ASSERT_NO_FATAL_FAILURE(pad.plugInAndWait());
  ASSERT_NO_FATAL_FAILURE(second.plugInAndWait());
  using Motors = VirtualPad::Motors;
  constexpr Motors stopped{0, 0};

  platform().rumble(scanUp, 0x4000, 0x8000, 80);
  ASSERT_TRUE(eventually([&] { return !second.rumbles().empty(); }));
  EXPECT_EQ(second.rumbles().front(), (Motors{0x4000, 0x8000}));
  EXPECT_TRUE(eventually([&] { return second.rumbles().back() == stopped; }))
      << "the rumble ends after its 80 ms";
  EXPECT_TRUE(pad.rumbles().empty()) << "the first pad steers with W, not the arrows";

  platform().rumble(letterKeys.up, 0x1000, 0x2000, 80);
  ASSERT_TRUE(eventually([&] { return !pad.rumbles().empty(); }));
  EXPECT_EQ(pad.rumbles().front(), (Motors{0x1000, 0x2000}));
  const size_t secondsBefore = second.rumbles().size();

  platform().rumble(0x2C, 0x1000, 0x2000, 80);           // Z: no pad steers with it
  platform().rumble(letterKeys.up, 0x3000, 0x3000, 80);  // a marker that the one before is done
  ASSERT_TRUE(eventually([&] {
    std::vector<Motors> felt = pad.rumbles();
    return std::find(felt.begin(), felt.end(), Motors{0x3000, 0x3000}) != felt.end();
  }));
  EXPECT_EQ(second.rumbles().size(), secondsBefore);
}

}  // namespace
