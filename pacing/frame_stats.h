#pragma once

// Frame statistics: how the game's frames met the display. With TABLO_FRAME_STATS=1 in the
// environment the program writes them on one line to standard error at its end.

#include <chrono>
#include <cstdint>
#include <string>

#include "platform/platform.h"

// A longer gap between two retrace waits is a pause of the game (a prompt, the second before
// a serve), not a frame, and counts neither as a period nor for missed vblanks.
constexpr auto longestFramePeriod = std::chrono::milliseconds(250);

// Network play's part: how the frames waited on the other program's input.
struct NetworkFrameStats {
  bool playing = false;       // the run was played over the network
  int32_t inputDelay = 0;     // frames
  int64_t stalledFrames = 0;  // frames that had to wait for the other side's input
  double longestStallMs = 0;
  int64_t retracesLetPass = 0;  // to keep in step with the other side's frames
};

struct FrameStats {
  int64_t frames = 0;  // retrace waits
  int64_t onVblank = 0;
  int64_t bySleep = 0;
  int64_t missedVblanks = 0;   // vblanks that passed between two frames beyond the first
  int64_t vblanksLetPass = 0;  // vblanks let pass on purpose: a frame-rate cap, network play
  int64_t lateStarts = 0;      // waits that returned a step margin ahead of the next vblank
  double stepMarginSumMs = 0;
  int64_t lateSteps = 0;  // steps begun that late that missed their vblank
  int64_t periods = 0;
  double periodSumMs = 0;
  double longestPeriodMs = 0;
  // The frame before.
  bool started = false;
  std::chrono::steady_clock::time_point lastEnd;
  RetraceWait lastWait;
  NetworkFrameStats network;
};

// Counts one retrace wait that ended at `end`, after `letPass` vblanks that a frame-rate cap
// let pass on purpose (they are not missed).
void countFrame(FrameStats& stats, const RetraceWait& wait,
                std::chrono::steady_clock::time_point end, int64_t letPass = 0);

// "frame stats: 1800 frames, 1795 on the vblank, 5 by sleep, 3 missed vblanks, mean period
// 16.68 ms, longest 33.40 ms"; where the waits returned ahead of the vblank it goes on ", step
// margin 2.31 ms, 1 late step" (the mean margin, the steps that missed their vblank for it);
// under a frame-rate cap on ", capped at 60 frames/s, 1620 vblanks let pass"; over the
// network on ", network: input delay 3 frames, 4 stalled frames, longest stall 21.30 ms, 1
// retrace let pass".
std::string frameStatsLine(const FrameStats& stats, double framesPerSecondCap = 0);

// The program's own statistics, counted by every waitRetrace (on the game's thread).
FrameStats& programFrameStats();
// Writes the program's line to standard error when TABLO_FRAME_STATS is 1, with the
// frame-rate cap in force (0: none).
void reportFrameStats(double framesPerSecondCap);
