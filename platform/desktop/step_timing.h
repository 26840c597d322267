#pragma once

// When the game's frame step begins. The display's vblanks come one period apart and the X
// server tells the time of each; a step begun a margin before the next vblank, rather than
// right after the last one, takes keys pressed during the frame one frame sooner to the
// screen. The margin must cover the step's own work (the frame's 1 ms pause included) and the
// game's wake-up; it is measured at every frame and follows what the recent frames needed. A
// step that missed its vblank all the same raises it for a while.

#include <array>
#include <cstdint>
#include <optional>

// The vblank times as the server tells them, on the steady clock. A told time may come late
// (a server's timer fires up to a millisecond late) but never early: the period is measured
// over the latest vblanks told one after another, and a vblank is predicted for the earliest
// time that the last few told ones allow.
constexpr int32_t vblankHistory = 64;
constexpr int32_t vblanksForPhase = 8;

struct VblankClock {
  uint64_t msc = 0;      // the last vblank told
  int64_t periodNs = 0;  // 0 until known
  // The latest vblanks told without a long gap, as a ring: their counters and times.
  std::array<uint64_t, vblankHistory> historyMsc{};
  std::array<int64_t, vblankHistory> historyNs{};
  int64_t historyCount = 0;
};

// A told vblank time in UST (microseconds) as a time on the steady clock in ns; a UST that
// cannot be on that clock (after `seenNs`, or long before it) gives `seenNs`, when it was seen.
int64_t vblankTimeFromUst(uint64_t ustUs, int64_t seenNs);

// Starts over with a nominal period (from the refresh rate; 0 when not known).
void resetVblankClock(VblankClock& clock, int64_t nominalPeriodNs);
// Notes that vblank `msc` came at `ns`.
void noteVblank(VblankClock& clock, uint64_t msc, int64_t ns);
// When vblank `msc` (after the last one told) comes at the earliest; empty while unknown.
std::optional<int64_t> predictVblank(const VblankClock& clock, uint64_t msc);

constexpr int64_t initialStepMarginNs = 4'000'000;
constexpr int64_t leastStepMarginNs = 1'500'000;
constexpr int64_t mostStepMarginNs = 8'000'000;
// Beyond the most any of the recent steps needed.
constexpr int64_t stepMarginSafetyNs = 1'000'000;
// Steps measured before the margin follows them, and how many of the latest it follows.
constexpr int32_t stepNeedsBeforeFollowing = 30;
constexpr int32_t stepNeedWindow = 120;
// A late step lifts the margin by this much, and the lift fades over some ten seconds.
constexpr int64_t lateStepLiftNs = 2'000'000;
constexpr int64_t lateLiftFadePerStepNs = 4'000;

struct StepMargin {
  int64_t marginNs = initialStepMarginNs;
  std::array<int64_t, stepNeedWindow> needs{};  // the latest, as a ring
  int64_t needCount = 0;
  int64_t liftedToNs = 0;  // the least margin after a late step, fading
  int64_t lateSteps = 0;
};

// One step's need: how much of its margin it took, from its start (a margin before the
// vblank predicted) until the game asked for that vblank, less how much later than predicted
// the vblank was seen. A need above the margin is a late step: true then.
bool noteStepNeed(StepMargin& margin, int64_t needNs);
