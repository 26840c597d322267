#include "pacing/frame_pacing.h"

namespace {

using Clock = std::chrono::steady_clock;

RetraceHold retraceHold = nullptr;

Clock::duration frameInterval(const FramePacing& pacing) {
  return std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(1.0 / pacing.framesPerSecond));
}

}  // namespace

bool retraceBeginsFrame(FramePacing& pacing, Clock::time_point now, Clock::duration period) {
  if (pacing.framesPerSecond <= 0) {
    return true;
  }
  const Clock::duration interval = frameInterval(pacing);
  if (pacing.started && now < pacing.due - period / 2) {
    return false;
  }
  bool behind = !pacing.started || now >= pacing.due + interval;
  pacing.due = behind ? now + interval : pacing.due + interval;
  pacing.started = true;
  return true;
}

Clock::duration timeUntilFrameDue(const FramePacing& pacing, Clock::time_point now) {
  if (pacing.framesPerSecond <= 0 || !pacing.started || now >= pacing.due) {
    return Clock::duration::zero();
  }
  return pacing.due - now;
}

void holdRetracesWith(RetraceHold hold) {
  retraceHold = hold;
}

bool retraceHeld() {
  return retraceHold != nullptr && retraceHold();
}

FramePacing& programFramePacing() {
  static FramePacing pacing;
  return pacing;
}

void capFrameRate(double framesPerSecond) {
  FramePacing pacing;
  pacing.framesPerSecond = framesPerSecond;
  programFramePacing() = pacing;
}
