#include "tests/display/memory_vblank_platform.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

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
  ScreenRequest screen;
  RetraceGate gate;
  std::mutex copiesMutex;
  std::vector<std::vector<int32_t>> copies;
};

MemoryVblank vblank;

// Takes the marked rows as a presenter's copy does.
void copyMarkedRows(MemoryVblank& v) {
  std::vector<int32_t> rows;
  v.screen.readPicture([&](const Picture& picture) {
    for (int32_t y = 0; y < picture.height; ++y) {
      if (picture.changedRows[y] != 0) {
        rows.push_back(y);
      }
    }
  });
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

bool openMemoryVblank(const ScreenRequest& request, ScreenShown& shown) {
  closeMemoryVblank();
  headlessPlatform.openScreen(request, shown);
  shown.presenterName = "memory with vblank";
  vblank.screen = request;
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
