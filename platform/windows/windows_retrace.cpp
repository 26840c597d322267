#include <dwmapi.h>
#include <dxgi.h>

#include <chrono>

#include "platform/windows/windows_parts.h"

// The retrace. DXGI's WaitForVBlank blocks until the vertical blank of the monitor's output;
// where it cannot (no such output, or a system that does not implement it), the compositor's
// DwmFlush waits for its next composition, which follows the vblank. A DwmFlush that returns
// at once waits for nothing, and neither is taken then: the retrace waits report no vblank,
// and the game sleeps a retrace's length instead.

namespace {

enum class RetraceWay { Dxgi, Compositor, Timed };

constexpr int32_t compositorProbes = 3;
// A compositor that waits takes most of a period for each flush even at 240 Hz.
constexpr auto shortestCompositorWait = std::chrono::milliseconds(2);

struct Retrace {
  RetraceWay way = RetraceWay::Timed;
  IDXGIFactory1* factory = nullptr;
  IDXGIAdapter1* adapter = nullptr;
  IDXGIOutput* output = nullptr;
  uint64_t vblanks = 0;
};

Retrace retrace;

void releaseDxgi() {
  if (retrace.output != nullptr) {
    retrace.output->Release();
  }
  if (retrace.adapter != nullptr) {
    retrace.adapter->Release();
  }
  if (retrace.factory != nullptr) {
    retrace.factory->Release();
  }
  retrace.output = nullptr;
  retrace.adapter = nullptr;
  retrace.factory = nullptr;
}

bool dxgiWaits() {
  if (FAILED(CreateDXGIFactory1(IID_IDXGIFactory1, reinterpret_cast<void**>(&retrace.factory))) ||
      FAILED(retrace.factory->EnumAdapters1(0, &retrace.adapter)) ||
      FAILED(retrace.adapter->EnumOutputs(0, &retrace.output)) ||
      FAILED(retrace.output->WaitForVBlank())) {
    releaseDxgi();
    return false;
  }
  return true;
}

bool compositorWaits() {
  BOOL composing = FALSE;
  if (FAILED(DwmIsCompositionEnabled(&composing)) || !composing) {
    return false;
  }
  for (int32_t probe = 0; probe < compositorProbes; ++probe) {
    const auto before = std::chrono::steady_clock::now();
    if (FAILED(DwmFlush()) || std::chrono::steady_clock::now() - before < shortestCompositorWait) {
      return false;
    }
  }
  return true;
}

}  // namespace

void startRetraceWaits() {
  retrace = {};
  if (dxgiWaits()) {
    retrace.way = RetraceWay::Dxgi;
  } else if (compositorWaits()) {
    retrace.way = RetraceWay::Compositor;
  }
}

void stopRetraceWaits() {
  releaseDxgi();
  retrace = {};
}

const char* retraceWayName() {
  switch (retrace.way) {
    case RetraceWay::Dxgi:
      return "DXGI vblank";
    case RetraceWay::Compositor:
      return "compositor";
    case RetraceWay::Timed:
      break;
  }
  return "timed";
}

// Puts the picture drawn since the last retrace into the window, then waits for the vblank.
RetraceWait waitWindowsRetrace() {
  showWindowsPicture();
  bool waited = false;
  switch (retrace.way) {
    case RetraceWay::Dxgi:
      waited = SUCCEEDED(retrace.output->WaitForVBlank());
      break;
    case RetraceWay::Compositor:
      waited = SUCCEEDED(DwmFlush());
      break;
    case RetraceWay::Timed:
      break;
  }
  takeWindowMessages();
  stopRumbleWhenDue();
  if (!waited) {
    return {};
  }
  return {true, ++retrace.vblanks};
}
