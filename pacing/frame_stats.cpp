#include "pacing/frame_stats.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

void countFrame(FrameStats& stats, const RetraceWait& wait,
                std::chrono::steady_clock::time_point end, int64_t letPass) {
  stats.vblanksLetPass += letPass;
  ++stats.frames;
  if (wait.stepMarginNs > 0) {
    ++stats.lateStarts;
    stats.stepMarginSumMs += double(wait.stepMarginNs) / 1e6;
  }
  stats.lateSteps += wait.lateStep ? 1 : 0;
  ++(wait.onVblank ? stats.onVblank : stats.bySleep);
  if (stats.started && end - stats.lastEnd <= longestFramePeriod) {
    double periodMs = std::chrono::duration<double, std::milli>(end - stats.lastEnd).count();
    ++stats.periods;
    stats.periodSumMs += periodMs;
    stats.longestPeriodMs = std::max(stats.longestPeriodMs, periodMs);
    uint64_t expected = stats.lastWait.msc + 1 + uint64_t(letPass);
    if (wait.onVblank && stats.lastWait.onVblank && wait.msc > expected) {
      stats.missedVblanks += int64_t(wait.msc - expected);
    }
  }
  stats.started = true;
  stats.lastEnd = end;
  stats.lastWait = wait;
}

std::string frameStatsLine(const FrameStats& stats, double framesPerSecondCap) {
  double meanMs = stats.periods > 0 ? stats.periodSumMs / double(stats.periods) : 0;
  char line[256];
  int length =
      std::snprintf(line, sizeof line,
                    "frame stats: %lld frames, %lld on the vblank, %lld by sleep, %lld missed "
                    "vblanks, mean period %.2f ms, longest %.2f ms",
                    static_cast<long long>(stats.frames), static_cast<long long>(stats.onVblank),
                    static_cast<long long>(stats.bySleep),
                    static_cast<long long>(stats.missedVblanks), meanMs, stats.longestPeriodMs);
  std::string text = length > 0 ? line : "";
  if (stats.lateStarts > 0) {
    std::snprintf(line, sizeof line, ", step margin %.2f ms, %lld late step%s",
                  stats.stepMarginSumMs / double(stats.lateStarts),
                  static_cast<long long>(stats.lateSteps), stats.lateSteps == 1 ? "" : "s");
    text += line;
  }
  if (framesPerSecondCap > 0) {
    std::snprintf(line, sizeof line, ", capped at %g frames/s, %lld vblanks let pass",
                  framesPerSecondCap, static_cast<long long>(stats.vblanksLetPass));
    text += line;
  }
  const NetworkFrameStats& net = stats.network;
  if (net.playing) {
    std::snprintf(line, sizeof line,
                  ", network: input delay %d frames, %lld stalled frames, longest stall %.2f "
                  "ms, %lld %s let pass",
                  net.inputDelay, static_cast<long long>(net.stalledFrames), net.longestStallMs,
                  static_cast<long long>(net.retracesLetPass),
                  net.retracesLetPass == 1 ? "retrace" : "retraces");
    text += line;
  }
  return text;
}

FrameStats& programFrameStats() {
  static FrameStats stats;
  return stats;
}

void reportFrameStats(double framesPerSecondCap) {
  const char* wanted = std::getenv("TABLO_FRAME_STATS");
  if (wanted != nullptr && std::string(wanted) == "1") {
    std::fprintf(stderr, "%s\n", frameStatsLine(programFrameStats(), framesPerSecondCap).c_str());
  }
}
