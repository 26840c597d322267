#pragma once

// What a recorded or replayed run showed, for telling two runs apart: the frames (one per
// retrace), a digest of every 60th frame's picture folded into one, and a digest of the
// picture at the program's end; and the time the run took, without the digests' own.

#include <cstdint>

#include "display/screen.h"

struct RunSummary {
  bool finished = false;  // the program has ended and the last picture is digested
  int64_t frames = 0;
  uint64_t sixtiethFramesDigest = 0;
  uint64_t finalPictureDigest = 0;
  double seconds = 0;  // from the start to the end, less the time the digests took
};

constexpr int64_t framesPerDigest = 60;

// Starts counting: every call of countSummaryFrame from now on is a frame of the run.
void startRunSummary();
// Called once per retrace.
void countSummaryFrame();
RunSummary runSummary();

// A 64-bit digest of the shown page's size and pixels.
uint64_t pictureDigest(const ScreenContext& screen);
