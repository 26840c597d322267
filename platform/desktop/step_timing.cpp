#include "platform/desktop/step_timing.h"

#include <algorithm>
#include <cstdint>

namespace {

// A UST further back than this is not on the steady clock (or from a vblank long gone).
constexpr int64_t oldestBelievableUstNs = 1'000'000'000;
// Told vblanks further apart than this many periods start the measure anew (a window that
// had none while minimised); the period is measured over no fewer than leastMscForPeriod, the
// nominal one (if any) serving until then.
constexpr uint64_t mostMscForPeriod = 4;
constexpr uint64_t leastMscForPeriod = 8;

int64_t windowMost(const StepMargin& margin) {
  auto count = std::min<int64_t>(margin.needCount, stepNeedWindow);
  return *std::max_element(margin.needs.begin(), margin.needs.begin() + count);
}

}  // namespace

int64_t vblankTimeFromUst(uint64_t ustUs, int64_t seenNs) {
  int64_t ustNs = int64_t(ustUs) * 1000;
  bool believable = ustNs <= seenNs && seenNs - ustNs < oldestBelievableUstNs;
  return believable ? ustNs : seenNs;
}

void resetVblankClock(VblankClock& clock, int64_t nominalPeriodNs) {
  clock = VblankClock{};
  clock.periodNs = nominalPeriodNs;
}

void noteVblank(VblankClock& clock, uint64_t msc, int64_t ns) {
  bool follows = clock.historyCount > 0 && msc > clock.msc && msc - clock.msc <= mostMscForPeriod;
  if (!follows) {
    clock.historyCount = 0;
  }
  size_t slot = size_t(clock.historyCount % vblankHistory);
  clock.historyMsc[slot] = msc;
  clock.historyNs[slot] = ns;
  ++clock.historyCount;
  clock.msc = msc;
  size_t oldest =
      clock.historyCount > vblankHistory ? size_t(clock.historyCount % vblankHistory) : 0;
  uint64_t span = msc - clock.historyMsc[oldest];
  if (span >= leastMscForPeriod) {
    clock.periodNs = (ns - clock.historyNs[oldest]) / int64_t(span);
  }
}

std::optional<int64_t> predictVblank(const VblankClock& clock, uint64_t msc) {
  if (clock.historyCount == 0 || clock.periodNs <= 0 || msc <= clock.msc) {
    return std::nullopt;
  }
  int64_t earliest = INT64_MAX;
  int64_t recent = std::min<int64_t>(clock.historyCount, vblanksForPhase);
  for (int64_t back = 1; back <= recent; ++back) {
    size_t slot = size_t((clock.historyCount - back) % vblankHistory);
    int64_t passed = int64_t(msc - clock.historyMsc[slot]);
    earliest = std::min(earliest, clock.historyNs[slot] + passed * clock.periodNs);
  }
  return earliest;
}

bool noteStepNeed(StepMargin& margin, int64_t needNs) {
  bool late = needNs > margin.marginNs;
  if (late) {
    ++margin.lateSteps;
    margin.liftedToNs = std::min(mostStepMarginNs, margin.marginNs + lateStepLiftNs);
  } else {
    margin.liftedToNs = std::max<int64_t>(0, margin.liftedToNs - lateLiftFadePerStepNs);
  }
  margin.needs[size_t(margin.needCount % stepNeedWindow)] = std::max<int64_t>(needNs, 0);
  ++margin.needCount;
  int64_t followed = margin.needCount >= stepNeedsBeforeFollowing
                         ? windowMost(margin) + stepMarginSafetyNs
                         : initialStepMarginNs;
  margin.marginNs =
      std::clamp(std::max(followed, margin.liftedToNs), leastStepMarginNs, mostStepMarginNs);
  return late;
}
