// The presenter's key hand-over against a fake event source: SDL events made here go through
// the event intake, and the key queue and the key states show what the game is given.

#include "platform/desktop/event_intake.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "input/input.h"
#include "platform/pending_input.h"
#include "tests/display/memory_screen.h"

namespace {

SDL_Event keyDown(SDL_Scancode scancode, SDL_Keycode sym, uint16_t mod = KMOD_NONE,
                  uint8_t repeat = 0) {
  SDL_Event event{};
  event.type = SDL_KEYDOWN;
  event.key.state = SDL_PRESSED;
  event.key.repeat = repeat;
  event.key.keysym.scancode = scancode;
  event.key.keysym.sym = sym;
  event.key.keysym.mod = mod;
  return event;
}

SDL_Event typed(const char* text) {
  SDL_Event event{};
  event.type = SDL_TEXTINPUT;
  std::snprintf(event.text.text, sizeof event.text.text, "%s", text);
  return event;
}

SDL_Event windowEvent(SDL_WindowEventID id) {
  SDL_Event event{};
  event.type = SDL_WINDOWEVENT;
  event.window.event = id;
  return event;
}

// The keyboard as SDL_GetKeyboardState shows it: by SDL scan code, 1 while held.
using HeldKeys = std::array<uint8_t, SDL_NUM_SCANCODES>;

class EventIntakeTest : public MemoryScreenTest {
 protected:
  void SetUp() override {
    MemoryScreenTest::SetUp();
    intake.focused = true;
  }

  WindowRequest take(const SDL_Event& event) { return takeEvent(intake, event); }

  // The presenter hands over, and the game takes the next frame's input.
  void handOver(const HeldKeys& held = {}) {
    {
      std::lock_guard lock(pendingInputLock);
      handOverInput(intake, held);
    }
    takeFrameInput(InputTick::Poll);
  }

  // Everything in the key queue, oldest first.
  std::string queued() {
    std::string all;
    for (std::string key = readKey(); !key.empty(); key = readKey()) {
      all += key;
    }
    return all;
  }

  EventIntake intake;
};

TEST_F(EventIntakeTest, EachKeyReachesTheQueueOnceInTheOrderTyped) {
  EXPECT_EQ(take(keyDown(SDL_SCANCODE_UP, SDLK_UP)), WindowRequest::None);
  take(keyDown(SDL_SCANCODE_A, SDLK_a));  // its character comes as text
  take(typed("a"));
  take(keyDown(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE));
  take(typed("\xC3\xA4"));  // ä, 132 in code page 437
  EXPECT_EQ(queued(), "");  // nothing before the hand-over
  handOver();
  EXPECT_EQ(queued(), std::string("\xFF\x48") + "a\x1B\x84");
  handOver();
  handOver();
  EXPECT_EQ(queued(), "");  // handed over once, not at every hand-over
}

TEST_F(EventIntakeTest, ATapShorterThanACycleIsSeenForOneHandOver) {
  take(keyDown(SDL_SCANCODE_LEFT, SDLK_LEFT));
  handOver();  // the key is up again by now
  EXPECT_EQ(isKeyDown(scanLeft), -1);
  EXPECT_EQ(isKeyDown(scanRight), 0);
  handOver();
  EXPECT_EQ(isKeyDown(scanLeft), 0);
}

TEST_F(EventIntakeTest, HeldKeysAreKeyStatesTheKeypadSharingTheCursorKeys) {
  HeldKeys held{};
  held[SDL_SCANCODE_KP_2] = 1;
  held[SDL_SCANCODE_RIGHT] = 1;
  handOver(held);
  EXPECT_EQ(isKeyDown(scanDown), -1);
  EXPECT_EQ(isKeyDown(scanRight), -1);
  EXPECT_EQ(isKeyDown(scanUp), 0);
  handOver();
  EXPECT_EQ(isKeyDown(scanDown), 0);
  EXPECT_EQ(isKeyDown(scanRight), 0);
}

TEST_F(EventIntakeTest, LosingTheFocusReleasesEveryKeyAndHoldsNoneUntilItComesBack) {
  HeldKeys held{};
  held[SDL_SCANCODE_UP] = 1;
  handOver(held);
  ASSERT_EQ(isKeyDown(scanUp), -1);
  take(keyDown(SDL_SCANCODE_DOWN, SDLK_DOWN));
  take(windowEvent(SDL_WINDOWEVENT_FOCUS_LOST));
  takeFrameInput(InputTick::Poll);
  EXPECT_EQ(isKeyDown(scanUp), 0);  // at the next frame, without a hand-over
  handOver(held);
  EXPECT_EQ(isKeyDown(scanUp), 0);
  EXPECT_EQ(isKeyDown(scanDown), 0);  // the press before the loss is forgotten
  EXPECT_EQ(queued(), "\xFF\x50");    // its code was typed all the same
  take(windowEvent(SDL_WINDOWEVENT_FOCUS_GAINED));
  handOver(held);
  EXPECT_EQ(isKeyDown(scanUp), -1);
}

TEST_F(EventIntakeTest, AltEnterSwitchesFullScreenOnceAndIsNotTyped) {
  EXPECT_EQ(take(keyDown(SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_LALT)),
            WindowRequest::ToggleFullScreen);
  EXPECT_EQ(take(keyDown(SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_LALT, 1)), WindowRequest::None);
  EXPECT_EQ(take(keyDown(SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, KMOD_RALT)),
            WindowRequest::ToggleFullScreen);
  handOver();
  EXPECT_EQ(queued(), "");
  EXPECT_EQ(isKeyDown(28), 0);  // Enter's scan code
  // Enter alone is typed.
  take(keyDown(SDL_SCANCODE_RETURN, SDLK_RETURN));
  handOver();
  EXPECT_EQ(queued(), "\r");
}

TEST_F(EventIntakeTest, ClosingTheWindowQueuesTheCloseCode) {
  take(windowEvent(SDL_WINDOWEVENT_CLOSE));
  handOver();
  EXPECT_EQ(queued(), "\xFF\x6B");
}

TEST_F(EventIntakeTest, WindowEventsAskTheWindowForWhatTheyNeed) {
  struct Case {
    SDL_Event event;
    WindowRequest request;
  };
  SDL_Event targetsReset{};
  targetsReset.type = SDL_RENDER_TARGETS_RESET;
  const Case cases[] = {
      {windowEvent(SDL_WINDOWEVENT_MAXIMIZED), WindowRequest::Maximized},
      {windowEvent(SDL_WINDOWEVENT_SIZE_CHANGED), WindowRequest::Resized},
      {windowEvent(SDL_WINDOWEVENT_EXPOSED), WindowRequest::Redraw},
      {targetsReset, WindowRequest::Redraw},
      {windowEvent(SDL_WINDOWEVENT_MOVED), WindowRequest::None},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(take(c.event), c.request) << "window event " << int(c.event.window.event);
  }
  handOver();
  EXPECT_EQ(queued(), "");
}

}  // namespace
