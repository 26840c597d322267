#include "tests/display/memory_vblank_platform.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "display/screen.h"
#include "platform/desktop/retrace_gate.h"
#include "platform/headless/headless_platform.h"

namespace {

constexpr auto memoryVblankPeriod = std::chrono::milliseconds(16);

// The vblank thread, its gate and the record of its copies.
struct MemoryVblank {
  std::thread thread;
  std::atomic<bool> stop{false};
  std::atomic<bool> vblanksStopped{false};
  std::atomic<bool> timesTold{false};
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
    std::optional<int64_t> came;
    if (v.timesTold) {
      came = steadyClockNs();
    }
    if (retraceWanted(v.gate, msc, came)) {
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
  headlessPlatform.openScreen(screen, fullScreen, refreshRate);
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

// As the desktop's pause: a pause right after a wait was slept through by the wait.
void plainPause(int32_t ms) {
  std::this_thread::sleep_for(pauseLeftAfterRetrace(vblank.gate, std::chrono::milliseconds(ms)));
}

}  // namespace

const Platform memoryVblankPlatform = [] {
  Platform withVblank = headlessPlatform;
  withVblank.name = "memory with vblank";
  withVblank.openScreen = openMemoryVblank;
  withVblank.closeScreen = closeMemoryVblank;
  withVblank.waitRetrace = memoryVblankRetrace;
  withVblank.pause = plainPause;
  return withVblank;
}();

std::vector<std::vector<int32_t>> memoryVblankCopies() {
  std::lock_guard lock(vblank.copiesMutex);
  return vblank.copies;
}

void stopMemoryVblanks(bool stopped) {
  vblank.vblanksStopped = stopped;
}

void tellMemoryVblankTimes(bool told) {
  vblank.timesTold = told;
}
