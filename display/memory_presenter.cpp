#include <atomic>
#include <chrono>
#include <thread>

#include "display/presenter.h"
#include "display/retrace_gate.h"

// Displays that show nothing: the screen's pixels stay as drawn, so tests can read them. The
// plain one keeps every dirty-row mark and passes a retrace at once; the one with a vblank
// answers retrace waits from a thread of its own, as a real presenter does.

namespace {

constexpr auto memoryVblankPeriod = std::chrono::milliseconds(16);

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

RetraceWait memoryRetrace() {
  return {true, uint64_t(++retraces)};
}

void* noWindow() {
  return nullptr;
}
bool noDesktop(ScreenInfo&) {
  return false;
}

// The vblank thread, its gate and the record of its copies.
struct MemoryVblank {
  std::thread thread;
  std::atomic<bool> stop{false};
  std::atomic<bool> vblanksStopped{false};
  ScreenContext* screen = nullptr;
  RetraceGate gate;
  std::mutex copiesMutex;
  std::vector<std::vector<int32_t>> copies;
};

MemoryVblank vblank;

// Takes the marked rows as a presenter's copy does.
void copyMarkedRows(MemoryVblank& v) {
  std::vector<int32_t> rows;
  {
    std::lock_guard lock(screenLock);
    for (int32_t y = 0; y < v.screen->height; ++y) {
      if (v.screen->dirtyRows[y] != 0) {
        rows.push_back(y);
        v.screen->dirtyRows[y] = 0;
      }
    }
  }
  std::lock_guard lock(v.copiesMutex);
  v.copies.push_back(std::move(rows));
}

void runVblanks(MemoryVblank& v) {
  uint64_t msc = 0;
  while (!v.stop) {
    std::this_thread::sleep_for(memoryVblankPeriod);
    if (v.vblanksStopped) {
      continue;
    }
    ++msc;
    if (retraceWanted(v.gate)) {
      copyMarkedRows(v);
      answerRetrace(v.gate, msc);
    }
  }
}

void closeMemoryVblank() {
  if (vblank.thread.joinable()) {
    closeGate(vblank.gate);
    vblank.stop = true;
    vblank.thread.join();
  }
}

bool openMemoryVblank(ScreenContext& screen, bool fullScreen, int32_t refreshRate) {
  closeMemoryVblank();
  openMemory(screen, fullScreen, refreshRate);
  screen.presenterName = "memory with vblank";
  vblank.screen = &screen;
  vblank.stop = false;
  {
    std::lock_guard lock(vblank.copiesMutex);
    vblank.copies.clear();
  }
  openGate(vblank.gate);
  vblank.thread = std::thread(runVblanks, std::ref(vblank));
  return true;
}

void rouseNobody() {}  // the vblank thread looks at every vblank anyway

RetraceWait memoryVblankRetrace() {
  return awaitRetrace(vblank.gate, retracePatience, rouseNobody);
}

}  // namespace

const PresenterBackend memoryPresenter = {
    "memory",       openMemory,    closeMemory, setMemoryTitle,
    setMemoryMouse, memoryRetrace, noWindow,    noDesktop,
};

int64_t memoryPresenterRetraces() {
  return retraces.load();
}

const PresenterBackend memoryVblankPresenter = {
    "memory with vblank", openMemoryVblank,    closeMemoryVblank, setMemoryTitle,
    setMemoryMouse,       memoryVblankRetrace, noWindow,          noDesktop,
};

std::vector<std::vector<int32_t>> memoryVblankCopies() {
  std::lock_guard lock(vblank.copiesMutex);
  return vblank.copies;
}

void stopMemoryVblanks(bool stopped) {
  vblank.vblanksStopped = stopped;
}
