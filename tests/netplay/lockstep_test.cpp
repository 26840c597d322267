// The lockstep of two sides over a simulated link in memory (seeded loss and delay, time
// stepped by a quarter millisecond, frames paced by each side's own retrace), the input
// delay chosen from a round trip, and the merge of the two players' inputs.

#include "netplay/lockstep.h"

#include <gtest/gtest.h>

#include <bitset>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

#include "netplay/merge.h"
#include "tests/netplay/synthetic_input.h"

namespace {

constexpr int64_t ms = 1'000'000;
constexpr int64_t tick = ms / 4;
constexpr int64_t retraceNs = 16'666'667;

struct LinkShape {
  double loss;  // of unreliable datagrams, each way
  int64_t delayNs;
  int64_t jitterNs;  // delay +- this, evenly spread
};

struct InFlight {
  int64_t arrivalNs;
  int32_t to;
  OutgoingPacket packet;
};

struct Side {
  Lockstep ls;
  int64_t firstFrameNs = -1;  // when the first and the last frame were played
  int64_t lastFrameNs = 0;
  int64_t phaseNs = 0;  // the side's retraces fall on phase + k * periodNs
  int64_t periodNs = retraceNs;
  int64_t frameStartNs = 0;
  bool submitted = false;
  std::vector<FrameInput> played;
  std::mt19937 keys;
};

struct SimRun {
  Side sides[2];
  std::vector<InFlight> inFlight;
  std::mt19937 link{20240518};
  LinkShape shape{};
  bool cut = false;  // the joiner's datagrams no longer arrive, nor does it run
  int64_t nowNs = 0;
};

void sendAll(SimRun& run, int32_t from) {
  std::uniform_real_distribution<double> unit(0, 1);
  for (const OutgoingPacket& packet : run.sides[from].ls.outgoing) {
    const double lossDraw = unit(run.link);
    const double delayDraw = unit(run.link);
    if ((!packet.reliable && lossDraw < run.shape.loss) || (run.cut && from == 1)) {
      continue;
    }
    const auto jitter = static_cast<int64_t>((delayDraw * 2 - 1) * double(run.shape.jitterNs));
    run.inFlight.push_back({run.nowNs + run.shape.delayNs + jitter, 1 - from, packet});
  }
  run.sides[from].ls.outgoing.clear();
}

void deliver(SimRun& run) {
  for (size_t i = 0; i < run.inFlight.size();) {
    if (run.inFlight[i].arrivalNs <= run.nowNs) {
      const InFlight& f = run.inFlight[i];
      receiveDatagram(run.sides[f.to].ls, std::span(f.packet.bytes).first(f.packet.size),
                      run.nowNs);
      run.inFlight.erase(run.inFlight.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      ++i;
    }
  }
}

int64_t nextRetrace(const Side& side, int64_t nowNs) {
  return side.phaseNs + ((nowNs - side.phaseNs) / side.periodNs + 1) * side.periodNs;
}

// One side's part of a time step: a frame starts at a retrace, waits for its inputs, and
// the next one starts at the first retrace after it got them.
void stepSide(SimRun& run, int32_t index, int32_t frames, int32_t badDigestFrame) {
  Side& side = run.sides[index];
  if (run.cut && index == 1) {
    return;
  }
  serviceLockstep(side.ls, run.nowNs);
  if (static_cast<int32_t>(side.played.size()) >= frames || run.nowNs < side.frameStartNs) {
    return;
  }
  if (!side.submitted && shouldLetRetracePass(side.ls)) {
    side.frameStartNs = nextRetrace(side, run.nowNs);
    return;
  }
  if (!side.submitted) {
    side.submitted = submitLocalInput(side.ls, syntheticInput(side.keys, run.nowNs), run.nowNs);
  }
  FrameInput merged;
  if (side.submitted && takeFrameInput(side.ls, run.nowNs, merged)) {
    const auto frame = static_cast<int32_t>(side.played.size());
    side.played.push_back(merged);
    side.lastFrameNs = run.nowNs;
    if (side.firstFrameNs < 0) {
      side.firstFrameNs = run.nowNs;
    }
    const uint64_t digest = static_cast<uint64_t>(merged.ticks) ^
                            std::hash<std::bitset<frameInputScanCodes>>{}(merged.held);
    submitFrameDigest(side.ls, frame, index == 1 && frame == badDigestFrame ? ~digest : digest);
    side.submitted = false;
    side.frameStartNs = nextRetrace(side, run.nowNs);
  }
}

void startRun(SimRun& run, const LinkShape& shape, int32_t delay, int64_t joinerLagNs = 7 * ms) {
  run.shape = shape;
  const GameSettings settings{delay, 0};
  // The host starts half a round trip after its accept left, as the accept reaches the joiner.
  run.sides[0].phaseNs = shape.delayNs;
  run.sides[0].frameStartNs = shape.delayNs;
  startLockstep(run.sides[0].ls, NetRole::Host, settings, 0);
  // The joiner starts when the accept reaches it, at its own retrace phase.
  run.sides[1].phaseNs = shape.delayNs + joinerLagNs;
  run.sides[1].frameStartNs = run.sides[1].phaseNs;
  startLockstep(run.sides[1].ls, NetRole::Joiner, settings, run.sides[1].phaseNs);
  run.sides[0].keys.seed(1);
  run.sides[1].keys.seed(2);
}

// Runs until both sides played the frames, a side stopped, or the time ran out.
void play(SimRun& run, int32_t frames, int64_t limitNs, int32_t badDigestFrame = -1) {
  for (; run.nowNs < limitNs; run.nowNs += tick) {
    deliver(run);
    for (int32_t index = 0; index < 2; ++index) {
      if (run.nowNs >= run.sides[1].phaseNs || index == 0) {
        stepSide(run, index, frames, badDigestFrame);
      }
      sendAll(run, index);
    }
    const bool done = run.sides[0].played.size() >= static_cast<size_t>(frames) &&
                      run.sides[1].played.size() >= static_cast<size_t>(frames);
    const bool hostStopped = run.sides[0].ls.status != LockstepStatus::Running;
    const bool joinerStopped = run.sides[1].ls.status != LockstepStatus::Running || run.cut;
    if (done || (hostStopped && joinerStopped)) {
      return;
    }
  }
}

TEST(Lockstep, CleanLinkPlaysEqualInputsWithoutAStall) {
  SimRun run;
  startRun(run, {0, ms / 10, 0}, inputDelayForRoundTrip(ms / 5));
  play(run, 3600, 120'000 * ms);
  ASSERT_EQ(run.sides[0].played.size(), 3600u);
  ASSERT_EQ(run.sides[1].played.size(), 3600u);
  EXPECT_TRUE(run.sides[0].played == run.sides[1].played);
  EXPECT_EQ(run.sides[0].ls.stats.inputDelay, 2);
  for (const Side& side : run.sides) {
    EXPECT_EQ(side.ls.stats.stalledFrames, 0);
    EXPECT_EQ(side.ls.stats.retracesLetPass, 0) << "the margins are even enough";
    EXPECT_EQ(side.ls.status, LockstepStatus::Running);
  }
  // The host's clock runs both games; the joiner's own readings are never played.
  EXPECT_EQ(run.sides[1].played[100].ticks, run.sides[0].played[100].ticks);
  EXPECT_LT(run.sides[1].played[100].ticks, 100 * retraceNs);
}

void printFigures(const SimRun& run) {
  for (const Side& side : run.sides) {
    std::printf(
        "  %s: delay %d, %lld stalled frames, longest %.1f ms, %lld retraces let pass, margin "
        "%.1f ms, %lld packets sent\n",
        side.ls.role == NetRole::Host ? "host" : "joiner", side.ls.stats.inputDelay,
        static_cast<long long>(side.ls.stats.stalledFrames),
        double(side.ls.stats.longestStallNs) / double(ms),
        static_cast<long long>(side.ls.stats.retracesLetPass),
        double(side.ls.marginNs) / double(ms), static_cast<long long>(side.ls.stats.packetsSent));
  }
}

// 3,600 frames over 10% loss each way and 30 ms +- 10 of delay, for several draws of the
// link, joiner start phases and retrace clocks a little apart (two machines' 60 Hz differ):
// equal inputs, at most 1% of the frames stalled on either side, none for over 100 ms, and
// an input delay of 3 frames.
TEST(Lockstep, LossyDelayedLinkPlaysEqualInputsWithFewShortStalls) {
  struct Case {
    uint32_t linkSeed;
    int64_t joinerLagNs;
    int64_t joinerPeriodNs;
  };
  const Case cases[] = {
      {20240518, 7 * ms, retraceNs},
      {1, 12 * ms, retraceNs},
      {2, 1 * ms, retraceNs},
      {3, 15 * ms, retraceNs},
      // The joiner's clock 0.1% slow, and 0.1% fast.
      {4, 7 * ms, retraceNs + 17'000},
      {5, 3 * ms, retraceNs - 17'000},
  };
  for (const Case& c : cases) {
    SimRun run;
    run.link.seed(c.linkSeed);
    run.sides[1].periodNs = c.joinerPeriodNs;
    startRun(run, {0.10, 30 * ms, 10 * ms}, inputDelayForRoundTrip(60 * ms), c.joinerLagNs);
    play(run, 3600, 300'000 * ms);
    std::printf("link seed %u:\n", c.linkSeed);
    printFigures(run);
    ASSERT_EQ(run.sides[0].played.size(), 3600u) << c.linkSeed;
    ASSERT_EQ(run.sides[1].played.size(), 3600u) << c.linkSeed;
    EXPECT_TRUE(run.sides[0].played == run.sides[1].played) << c.linkSeed;
    for (const Side& side : run.sides) {
      EXPECT_EQ(side.ls.stats.inputDelay, 3) << c.linkSeed;
      EXPECT_LE(side.ls.stats.stalledFrames, 36) << c.linkSeed;
      EXPECT_LE(side.ls.stats.longestStallNs, 100 * ms) << c.linkSeed;
    }
  }
}

// Past a round trip of 8 frames, inputs must not wait for acknowledgements: every packet
// carries all that the peer lacks. Over 100 ms and 150 ms each way, with jitter and loss and
// the delay the highest round trip asks for, both sides keep the display's pace (the last of
// 3,600 frames within 1% of a minute after the first) and stall seldom.
TEST(Lockstep, LongRoundTripsPlayAtFullSpeed) {
  struct Case {
    LinkShape shape;
    int64_t highestRoundTripNs;  // as the joiner's pings would find it
    int32_t mostStalled;
  };
  const Case cases[] = {
      {{0, 100 * ms, 0}, 201 * ms, 0},
      {{0.05, 100 * ms, 30 * ms}, 250 * ms, 18},
      {{0.10, 150 * ms, 30 * ms}, 350 * ms, 108},
  };
  for (const Case& c : cases) {
    SimRun run;
    startRun(run, c.shape, inputDelayForRoundTrip(c.highestRoundTripNs));
    play(run, 3600, 300'000 * ms);
    std::printf("%.0f ms +- %.0f, %.0f%% loss:\n", double(c.shape.delayNs) / double(ms),
                double(c.shape.jitterNs) / double(ms), c.shape.loss * 100);
    printFigures(run);
    ASSERT_EQ(run.sides[0].played.size(), 3600u);
    ASSERT_EQ(run.sides[1].played.size(), 3600u);
    EXPECT_TRUE(run.sides[0].played == run.sides[1].played);
    for (const Side& side : run.sides) {
      const double period = double(side.lastFrameNs - side.firstFrameNs) / 3599;
      EXPECT_LT(std::abs(period - double(retraceNs)), 0.01 * double(retraceNs))
          << "mean frame period " << period / double(ms) << " ms";
      EXPECT_LE(side.ls.stats.stalledFrames, c.mostStalled);
    }
  }
}

TEST(Lockstep, ASilentPeerEndsTheGameAfterFiveSecondsCountingTheWait) {
  SimRun run;
  startRun(run, {0, 5 * ms, 0}, 2);
  play(run, 600, 60'000 * ms);
  ASSERT_EQ(run.sides[0].played.size(), 600u);
  const int64_t stalledBefore = run.sides[0].ls.stats.stalledFrames;
  run.cut = true;
  play(run, 100'000, run.nowNs + 60'000 * ms);
  const int64_t lastHeard = run.sides[0].ls.lastHeardNs;
  EXPECT_EQ(run.sides[0].ls.status, LockstepStatus::PeerGone);
  EXPECT_GE(run.nowNs - lastHeard, 5000 * ms);
  EXPECT_LE(run.nowNs - lastHeard, 5001 * ms);
  EXPECT_EQ(lockstepProblem(run.sides[0].ls),
            "the other player's program has not been heard from for 5 seconds");
  // The host waited for the frame the joiner never sent until it gave up.
  EXPECT_EQ(run.sides[0].ls.stats.stalledFrames, stalledBefore + 1);
  EXPECT_GE(run.sides[0].ls.stats.longestStallNs, 4900 * ms);
}

// A link that says the connection was closed (which a stranger can forge) ends the game with
// that, not with the peer's silence, and the wait for the frame counts.
TEST(Lockstep, AClosedConnectionSaysSoAndCountsTheWait) {
  Lockstep ls;
  startLockstep(ls, NetRole::Host, GameSettings{2, 0}, 0);
  FrameInput merged;
  ASSERT_TRUE(submitLocalInput(ls, FrameInput{}, 0));
  ASSERT_TRUE(takeFrameInput(ls, 0, merged));
  ASSERT_TRUE(takeFrameInput(ls, 10 * ms, merged));
  ASSERT_TRUE(submitLocalInput(ls, FrameInput{}, 20 * ms));
  EXPECT_FALSE(takeFrameInput(ls, 40 * ms, merged)) << "frame 2 waits for the peer";
  closeLockstep(ls, 340 * ms);
  EXPECT_EQ(ls.status, LockstepStatus::LinkClosed);
  EXPECT_EQ(lockstepProblem(ls), "the connection was closed");
  EXPECT_EQ(ls.stats.stalledFrames, 1);
  EXPECT_EQ(ls.stats.longestStallNs, 300 * ms);
  closeLockstep(ls, 900 * ms);
  EXPECT_EQ(ls.stats.longestStallNs, 300 * ms) << "counted once";
}

TEST(Lockstep, ADigestThatDiffersEndsBothSidesNamingItsFrame) {
  SimRun run;
  startRun(run, {0.05, 10 * ms, 3 * ms}, 2);
  play(run, 3600, 120'000 * ms, 1200);
  for (const Side& side : run.sides) {
    EXPECT_EQ(side.ls.status, LockstepStatus::Desync);
    EXPECT_EQ(side.ls.desyncFrame, 1200);
  }
  EXPECT_EQ(lockstepProblem(run.sides[0].ls), "the two games went apart at frame 1200");
  EXPECT_LT(run.sides[0].played.size(), 1300u);
}

TEST(Lockstep, ForgedFramesAreDroppedAndDoNotCountAsHearing) {
  Lockstep ls;
  startLockstep(ls, NetRole::Host, GameSettings{2, 0}, 0);
  Packet forged;
  forged.kind = PacketKind::Inputs;
  forged.firstFrame = 5000;
  forged.count = 1;
  OutgoingPacket bytes;
  bytes.size = encodePacket(forged, bytes.bytes);
  ASSERT_GT(bytes.size, 0u);
  receiveDatagram(ls, std::span(bytes.bytes).first(bytes.size), 4000 * ms);
  const uint8_t noise[] = {1, 2, 3, 4, 5, 6, 7};
  receiveDatagram(ls, noise, 4000 * ms);
  EXPECT_EQ(ls.stats.packetsRejected, 2);
  EXPECT_EQ(ls.remoteEnd, 2);
  serviceLockstep(ls, 5001 * ms);
  EXPECT_EQ(ls.status, LockstepStatus::PeerGone);
}

// After a frame that no retrace paced, neither this side nor, told so, the peer lets a retrace
// pass on the margins measured before it.
TEST(Lockstep, MarginsRestartedAfterAnUnpacedFrameLetNoRetracePass) {
  Lockstep ls;
  startLockstep(ls, NetRole::Host, GameSettings{2, 0}, 0);
  ls.nextFrame = 500;
  ls.marginCount = marginSamples;
  ls.marginNs = 0;
  ls.peerMarginUs = 30'000;  // the peer's inputs come 30 ms earlier than ours reach it
  Lockstep measured = ls;
  EXPECT_TRUE(shouldLetRetracePass(measured));
  restartMargins(ls);
  EXPECT_FALSE(shouldLetRetracePass(ls));
  ASSERT_TRUE(submitLocalInput(ls, FrameInput{}, 0));
  ASSERT_FALSE(ls.outgoing.empty());
  Packet sent;
  const OutgoingPacket& out = ls.outgoing.back();
  ASSERT_EQ(decodePacket(std::span(out.bytes).first(out.size), FrameWindow{0, 1000, 0, 1000}, sent),
            DecodeResult::Ok);
  EXPECT_EQ(sent.marginUs, marginUnknownUs);
}

TEST(Lockstep, InputDelayFollowsTheRoundTrip) {
  struct Case {
    int64_t roundTripNs;
    int32_t delay;
  };
  const Case cases[] = {{0, 2},         {1 * ms, 2},   {33 * ms, 2},   {34 * ms, 3},
                        {60 * ms, 3},   {66 * ms, 3},  {67 * ms, 4},   {100 * ms, 4},
                        {201 * ms, 8},  {250 * ms, 9}, {350 * ms, 12}, {966 * ms, 30},
                        {5000 * ms, 30}};
  for (const Case& c : cases) {
    EXPECT_EQ(inputDelayForRoundTrip(c.roundTripNs), c.delay) << c.roundTripNs;
  }
}

FrameInput holding(std::initializer_list<int32_t> scans, int64_t ticks = 0) {
  FrameInput input;
  for (int32_t scan : scans) {
    input.held.set(static_cast<size_t>(scan));
  }
  input.ticks = ticks;
  return input;
}

TEST(Merge, EachPlayerSteersOnlyItsOwnBat) {
  // W 0x11, A 0x1E, S 0x1F, D 0x20; Up 72, Left 75, Right 77, Down 80; Escape 1; Space 57.
  struct Case {
    const char* what;
    FrameInput host;
    FrameInput joiner;
    std::vector<int32_t> held;
  };
  const Case cases[] = {
      {"host W", holding({0x11}), {}, {0x11}},
      {"host Up is the left bat's up", holding({72}), {}, {0x11}},
      {"host Left is back", holding({75}), {}, {0x1E}},
      {"host Right is forward", holding({77}), {}, {0x20}},
      {"joiner Up", {}, holding({72}), {72}},
      {"joiner W is the right bat's up", {}, holding({0x11}), {72}},
      {"joiner A is left", {}, holding({0x1E}), {75}},
      {"joiner D is right", {}, holding({0x20}), {77}},
      {"both down", holding({80}), holding({0x1F}), {0x1F, 80}},
      {"joiner Escape held", {}, holding({1}), {1}},
      {"joiner's other keys are dropped", {}, holding({57, 48}), {}},
      {"host's other keys stay", holding({57}), {}, {57}},
  };
  for (const Case& c : cases) {
    const FrameInput merged = mergeInputs(c.host, c.joiner);
    std::vector<int32_t> held;
    for (int32_t scan = 0; scan < frameInputScanCodes; ++scan) {
      if (merged.held[static_cast<size_t>(scan)]) {
        held.push_back(scan);
      }
    }
    EXPECT_EQ(held, c.held) << c.what;
  }
}

TEST(Merge, TheHostsClockAndKeysWinAndTheJoinersEscapeGetsThrough) {
  FrameInput host = holding({}, 111);
  addFrameKey(host, '3');
  FrameInput joiner = holding({}, 999);
  joiner.focused = false;
  addFrameKey(joiner, '1');
  addFrameKey(joiner, 27);
  const FrameInput merged = mergeInputs(host, joiner);
  EXPECT_EQ(merged.ticks, 111);
  EXPECT_TRUE(merged.focused);
  ASSERT_EQ(merged.keyCount, 2);
  EXPECT_EQ(merged.keys[0], '3');
  EXPECT_EQ(merged.keys[1], 27);
  addFrameKey(host, 27);
  EXPECT_EQ(mergeInputs(host, joiner).keyCount, 2) << "one Escape is enough";
}

}  // namespace
