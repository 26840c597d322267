#include <atomic>

#include "display/presenter.h"

// A display that shows nothing: the screen's pixels and dirty rows stay as drawn, so tests
// can read them, and a retrace passes at once.

namespace {

std::atomic<int64_t> retraces{0};

bool openMemory(ScreenContext& screen, bool fullScreen, int32_t refreshRate) {
  screen.fullScreen = fullScreen;
  screen.refreshRate = refreshRate;
  screen.presenterName = "memory";
  return true;
}

void closeMemory() {}
void setMemoryTitle(const std::string&) {}
void setMemoryMouse(int32_t, int32_t, int32_t, int32_t) {}

bool memoryRetrace() {
  ++retraces;
  return true;
}

void* noWindow() {
  return nullptr;
}
bool noDesktop(ScreenInfo&) {
  return false;
}

}  // namespace

const PresenterBackend memoryPresenter = {
    "memory",       openMemory,    closeMemory, setMemoryTitle,
    setMemoryMouse, memoryRetrace, noWindow,    noDesktop,
};

int64_t memoryPresenterRetraces() {
  return retraces.load();
}
