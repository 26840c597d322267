// Where the error box is shown: a box for a window goes to the route of the thread that owns
// the window; a box without a window, or one the route does not take, is shown on the
// caller's thread, and without any display it goes to standard error.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/desktop/message_box.h"

namespace {

struct RoutedBox {
  void* owner;
  std::string text;
  std::string caption;
};

std::vector<RoutedBox> routed;
bool routeTakes = true;

bool recordingRoute(void* owner, const char* text, const char* caption) {
  routed.push_back({owner, text, caption});
  return routeTakes;
}

class MessageBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // No display: a box shown here goes to standard error.
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    routed.clear();
    routeTakes = true;
    setErrorBoxRoute(recordingRoute);
  }
  void TearDown() override { setErrorBoxRoute(nullptr); }

  static std::string shownHere(void* owner) {
    testing::internal::CaptureStderr();
    showErrorBox(owner, "Fehler \n\nbeim laden von x.wav.", "K_DSound");
    return testing::internal::GetCapturedStderr();
  }
};

int window;  // stands for a window of the owning thread
constexpr const char* boxOnStandardError = "K_DSound\nFehler \n\nbeim laden von x.wav.\n";

TEST_F(MessageBoxTest, ABoxForAWindowGoesToTheRoute) {
  EXPECT_EQ(shownHere(&window), "");
  ASSERT_EQ(routed.size(), 1u);
  EXPECT_EQ(routed[0].owner, &window);
  EXPECT_EQ(routed[0].text, "Fehler \n\nbeim laden von x.wav.");
  EXPECT_EQ(routed[0].caption, "K_DSound");
}

TEST_F(MessageBoxTest, ABoxTheRouteDoesNotTakeIsShownWithoutAParent) {
  routeTakes = false;
  EXPECT_EQ(shownHere(&window), boxOnStandardError);
  EXPECT_EQ(routed.size(), 1u);
}

TEST_F(MessageBoxTest, ABoxWithoutAWindowOrWithoutARouteIsShownHere) {
  EXPECT_EQ(shownHere(nullptr), boxOnStandardError);
  EXPECT_TRUE(routed.empty());
  setErrorBoxRoute(nullptr);
  EXPECT_EQ(shownHere(&window), boxOnStandardError);
  EXPECT_TRUE(routed.empty());
}

}  // namespace
