// One side of a lockstep run over the real ENet link on loopback, for the two-process tests:
//   netplay_peer host|join PORT FRAMES SEED [BAD_DIGEST_FRAME]
// The host listens on 127.0.0.1:PORT (and says so on standard error, as either side says when
// its frames start); the joiner connects there. Each side plays FRAMES frames of synthetic inputs
// drawn from SEED and its role, paced by a plain 60 Hz timer, feeds a running digest of the merged
// inputs to the desync check every 60 frames (BAD_DIGEST_FRAME spoils this side's digest there),
// and prints one line:
//   frames N stalled N longest_stall_ms X input_delay N let_pass N rejected N inputs HASH
//   digest HASH
// Status 0 after all frames; 2 with one line on standard error when the peer goes away, the
// games go apart, or the link cannot be made; 1 for a wrong command line. NETPLAY_PEER_PROGRAM
// names the program the peer says it runs (0 when unset).

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "netplay/enet_link.h"
#include "netplay/lockstep.h"

namespace {

constexpr int64_t handshakeTimeoutNs = 20'000 * nsPerMs;
constexpr int64_t endingTimeoutNs = 5'000 * nsPerMs;
constexpr int32_t closeWaitMs = 1000;

struct PeerRun {
  NetLink link;
  Lockstep ls;
  std::mt19937 keys;
  uint64_t inputsHash = 0xCBF29CE484222325;  // FNV-1a
  uint64_t digest = 0;
};

void hashBytes(uint64_t& hash, uint64_t value, int32_t bytes) {
  for (int32_t i = 0; i < bytes; ++i) {
    hash = (hash ^ ((value >> (8 * i)) & 0xFF)) * 0x100000001B3;
  }
}

void hashInput(uint64_t& hash, const FrameInput& input) {
  hashBytes(hash, static_cast<uint64_t>(input.keyCount), 1);
  for (int32_t i = 0; i < input.keyCount; ++i) {
    hashBytes(hash, static_cast<uint32_t>(input.keys[static_cast<size_t>(i)]), 4);
  }
  for (int32_t scan = 0; scan < frameInputScanCodes; ++scan) {
    hashBytes(hash, input.held[static_cast<size_t>(scan)] ? 1 : 0, 1);
  }
  hashBytes(hash, static_cast<uint64_t>(input.ticks), 8);
  hashBytes(hash, input.focused ? 1 : 0, 1);
}

// The bat keys, Space and now and then a digit, and a timer reading that counts frames.
FrameInput syntheticInput(PeerRun& run, int32_t frame) {
  FrameInput input;
  for (int32_t scan : {0x11, 0x1E, 0x1F, 0x20, 72, 75, 77, 80, 57}) {
    input.held[static_cast<size_t>(scan)] = run.keys() % 3 == 0;
  }
  if (run.keys() % 20 == 0) {
    addFrameKey(input, static_cast<int32_t>('0' + run.keys() % 10));
  }
  input.ticks = int64_t{frame} * frameNs;
  return input;
}

[[noreturn]] void fail(const std::string& problem) {
  std::fprintf(stderr, "netplay_peer: %s\n", problem.c_str());
  std::exit(2);
}

// Ends a run that went wrong: what is queued (a digest) and a bye go out first, so that the
// peer learns why, unless the peer is gone.
[[noreturn]] void failRun(PeerRun& run) {
  const bool peerGone = run.ls.status == LockstepStatus::PeerGone;
  if (!peerGone) {
    sayBye(run.ls, ByeReason::Failed);
  }
  closeLink(run.link, &run.ls, peerGone ? 0 : closeWaitMs);
  fail(lockstepProblem(run.ls));
}

void pumpUntil(PeerRun& run, int64_t untilNs) {
  for (int64_t now = linkClockNs(); now < untilNs; now = linkClockNs()) {
    pumpLink(run.link, run.ls,
             static_cast<int32_t>(std::min<int64_t>(1, (untilNs - now) / nsPerMs)));
  }
}

// Plays one frame from its retrace on: true once played, false when the retrace was let pass.
bool playFrame(PeerRun& run, int32_t frame, int32_t badDigestFrame) {
  pumpLink(run.link, run.ls, 0);
  if (shouldLetRetracePass(run.ls)) {
    return false;
  }
  while (!submitLocalInput(run.ls, syntheticInput(run, frame + run.ls.settings.inputDelay),
                           linkClockNs())) {
    pumpLink(run.link, run.ls, 1);
  }
  FrameInput merged;
  while (!takeFrameInput(run.ls, linkClockNs(), merged)) {
    if (run.ls.status != LockstepStatus::Running) {
      failRun(run);
    }
    pumpLink(run.link, run.ls, 1);
  }
  hashInput(run.inputsHash, merged);
  run.digest = (run.digest ^ (run.inputsHash >> 7)) * 0x9E3779B97F4A7C15 + uint64_t(frame);
  submitFrameDigest(run.ls, frame, frame == badDigestFrame ? ~run.digest : run.digest);
  if (run.ls.status == LockstepStatus::Desync) {
    failRun(run);
  }
  return true;
}

// After the last frame: stays until the peer has all of this side's inputs (or said bye), so
// that it can finish too, then says bye.
void finish(PeerRun& run, int32_t frames) {
  flushInputs(run.ls, linkClockNs());
  const int64_t deadline = linkClockNs() + endingTimeoutNs;
  while (run.ls.peerAck < frames && run.ls.status == LockstepStatus::Running &&
         linkClockNs() < deadline) {
    pumpLink(run.link, run.ls, 1);
  }
  if (run.ls.status == LockstepStatus::Desync || run.ls.status == LockstepStatus::PeerGone) {
    failRun(run);
  }
  sayBye(run.ls, ByeReason::Ended);
  closeLink(run.link, &run.ls, closeWaitMs);
}

uint8_t programFromEnvironment() {
  const char* program = std::getenv("NETPLAY_PEER_PROGRAM");
  return program != nullptr ? static_cast<uint8_t>(std::strtoul(program, nullptr, 10)) : 0;
}

void connect(PeerRun& run, bool host, uint16_t port, uint64_t seed) {
  GameSettings settings{0, 0};
  const uint8_t program = programFromEnvironment();
  if (host) {
    if (openHostLink(run.link, "127.0.0.1", port, program) != LinkResult::Ok) {
      fail(run.link.problem);
    }
    std::fprintf(stderr, "listening on %u\n", port);
    LinkResult joined;
    while ((joined = acceptJoiner(run.link, settings, handshakeTimeoutNs)) == LinkResult::Refused) {
      std::fprintf(stderr, "%s\n", run.link.problem.c_str());
    }
    if (joined != LinkResult::Ok) {
      fail(run.link.problem);
    }
  } else if (openJoinLink(run.link, "127.0.0.1", port, program, handshakeTimeoutNs) !=
                 LinkResult::Ok ||
             joinGame(run.link, settings, handshakeTimeoutNs) != LinkResult::Ok) {
    fail(run.link.problem);
  }
  startLockstep(run.ls, host ? NetRole::Host : NetRole::Joiner, settings, linkClockNs());
  std::fprintf(stderr, "playing\n");
  run.keys.seed(static_cast<uint32_t>(seed * 2 + (host ? 0 : 1)));
}

void play(PeerRun& run, int32_t frames, int32_t badDigestFrame) {
  int64_t retrace = linkClockNs();
  for (int32_t frame = 0; frame < frames;) {
    pumpUntil(run, retrace);
    if (playFrame(run, frame, badDigestFrame)) {
      ++frame;
    }
    // The next frame starts at the first retrace after this one was played.
    const int64_t now = linkClockNs();
    retrace += ((now - retrace) / frameNs + 1) * frameNs;
  }
}

}  // namespace

int main(int argc, char** argv) {
  const bool host = argc >= 5 && std::strcmp(argv[1], "host") == 0;
  if (argc < 5 || argc > 6 || (!host && std::strcmp(argv[1], "join") != 0)) {
    std::fprintf(stderr, "usage: netplay_peer host|join PORT FRAMES SEED [BAD_DIGEST_FRAME]\n");
    return 1;
  }
  const auto port = static_cast<uint16_t>(std::strtoul(argv[2], nullptr, 10));
  const auto frames = static_cast<int32_t>(std::strtol(argv[3], nullptr, 10));
  const uint64_t seed = std::strtoull(argv[4], nullptr, 10);
  const int32_t badDigestFrame =
      argc == 6 ? static_cast<int32_t>(std::strtol(argv[5], nullptr, 10)) : -1;
  PeerRun run;
  connect(run, host, port, seed);
  play(run, frames, badDigestFrame);
  finish(run, frames);
  const LockstepStats& stats = run.ls.stats;
  std::printf(
      "frames %lld stalled %lld longest_stall_ms %.1f input_delay %d let_pass %lld rejected %lld "
      "inputs %016llx digest %016llx\n",
      static_cast<long long>(stats.framesPlayed), static_cast<long long>(stats.stalledFrames),
      double(stats.longestStallNs) / double(nsPerMs), stats.inputDelay,
      static_cast<long long>(stats.retracesLetPass), static_cast<long long>(stats.packetsRejected),
      static_cast<unsigned long long>(run.inputsHash), static_cast<unsigned long long>(run.digest));
  return 0;
}
