#pragma once

// A cap on the frame rate, for displays faster than the game was made for. The game makes one
// frame per retrace, so on a 144 Hz display it would play 2.4 times as fast. With a cap, each
// frame still begins on a vblank, but as many vblanks are let pass as needed for frames to
// come no faster than the cap on average. The frames are held to a schedule of their own, one
// interval apart, so rounding to vblanks never adds up to a drift.

#include <chrono>

struct FramePacing {
  double framesPerSecond = 0;  // 0: no cap, every retrace is a frame
  bool started = false;
  std::chrono::steady_clock::time_point due;  // when the next frame is due
};

// Whether the retrace that came at `now` begins a frame, or is let pass. `period` is the time
// since the retrace before (zero when not known): a retrace within half of it before the frame
// is due is the one nearest to it and begins the frame. A game that fell behind (a pause, a
// prompt) starts its schedule anew rather than hurrying to catch up.
bool retraceBeginsFrame(FramePacing& pacing, std::chrono::steady_clock::time_point now,
                        std::chrono::steady_clock::duration period);

// How long until the next frame is due, for a wait that sleeps instead of seeing the vblank;
// zero without a cap or when it is due already.
std::chrono::steady_clock::duration timeUntilFrameDue(const FramePacing& pacing,
                                                      std::chrono::steady_clock::time_point now);

// Network play keeps two programs' frames in step by now and then letting a retrace pass
// without a frame; the hold is asked at every retrace that would begin one, and true lets it
// pass. nullptr (the start): no hold.
using RetraceHold = bool (*)();
void holdRetracesWith(RetraceHold hold);
bool retraceHeld();

// The program's cap, set from its command line before the screen opens.
FramePacing& programFramePacing();
void capFrameRate(double framesPerSecond);
