// One side of a lockstep run over the real ENet link on loopback, for the two-process tests
// and the measurements:
//   netplay_peer host|join PORT FRAMES SEED [BAD_DIGEST_FRAME]
//   netplay_peer silent PORT SECONDS [...]
// `silent` is a plain ENet client that connects and says nothing for SECONDS, as a stranger
// might, and says "connected" once it holds its connection.
// The host listens on 127.0.0.1:PORT (and says so on standard error, as either side says when
// its frames start); the joiner connects there. Each side plays FRAMES frames of synthetic inputs
// drawn from SEED and its role, paced by a plain 60 Hz timer, feeds a running digest of the merged
// inputs to the desync check every 60 frames (BAD_DIGEST_FRAME spoils this side's digest there),
// and prints one line:
//   frames N stalled N longest_stall_ms X input_delay N let_pass N rejected N period_ms X
//   inputs HASH digest HASH
// (period_ms: the mean time from one frame to the next).
// Status 0 after all frames; 2 with one line on standard error when the peer goes away, the
// games go apart, or the link cannot be made; 1 for a wrong command line. NETPLAY_PEER_PROGRAM
// names the program the peer says it runs (0 when unset); NETPLAY_PEER_ADDRESS the host's IPv4
// address, where it listens and the joiner connects (127.0.0.1 when unset), for measurements
// between network namespaces.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include <enet/enet.h>

#include "netplay/enet_link.h"
#include "netplay/lockstep.h"
#include "tests/netplay/synthetic_input.h"

namespace {

constexpr int64_t handshakeTimeoutNs = 20'000 * nsPerMs;
constexpr int64_t endingTimeoutNs = 5'000 * nsPerMs;
constexpr int32_t closeWaitMs = 1000;

const NetTransport& link = enetTransport;

struct PeerRun {
  Lockstep ls;
  int64_t firstFrameNs = 0;
  int64_t lastFrameNs = 0;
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

[[noreturn]] void fail(const std::string& problem) {
  std::fprintf(stderr, "netplay_peer: %s\n", problem.c_str());
  std::exit(2);
}

// Ends a run that went wrong: what is queued (a digest) and a bye go out first, so that the
// peer learns why, unless the peer is gone.
[[noreturn]] void failRun(PeerRun& run) {
  const bool peerGone =
      run.ls.status == LockstepStatus::PeerGone || run.ls.status == LockstepStatus::LinkClosed;
  if (!peerGone) {
    sayBye(run.ls, ByeReason::Failed);
  }
  link.close(&run.ls, peerGone ? 0 : closeWaitMs);
  fail(lockstepProblem(run.ls));
}

void pumpUntil(PeerRun& run, int64_t untilNs) {
  for (int64_t now = linkClockNs(); now < untilNs; now = linkClockNs()) {
    link.pump(run.ls, static_cast<int32_t>(std::min<int64_t>(1, (untilNs - now) / nsPerMs)));
  }
}

// Plays one frame from its retrace on: true once played, false when the retrace was let pass.
bool playFrame(PeerRun& run, int32_t frame, int32_t badDigestFrame) {
  link.pump(run.ls, 0);
  if (shouldLetRetracePass(run.ls)) {
    return false;
  }
  // The input's timer reading counts the frames up to the one it is played in.
  const int64_t inputTicks = int64_t{frame + run.ls.settings.inputDelay} * frameNs;
  while (!submitLocalInput(run.ls, syntheticInput(run.keys, inputTicks), linkClockNs())) {
    link.pump(run.ls, 1);
  }
  FrameInput merged;
  while (!takeFrameInput(run.ls, linkClockNs(), merged)) {
    if (run.ls.status != LockstepStatus::Running) {
      failRun(run);
    }
    link.pump(run.ls, 1);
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
    link.pump(run.ls, 1);
  }
  if (run.ls.status != LockstepStatus::Running && run.ls.status != LockstepStatus::PeerLeft) {
    failRun(run);
  }
  sayBye(run.ls, ByeReason::Ended);
  link.close(&run.ls, closeWaitMs);
}

uint8_t programFromEnvironment() {
  const char* program = std::getenv("NETPLAY_PEER_PROGRAM");
  return program != nullptr ? static_cast<uint8_t>(std::strtoul(program, nullptr, 10)) : 0;
}

std::string addressFromEnvironment() {
  const char* address = std::getenv("NETPLAY_PEER_ADDRESS");
  return address != nullptr ? address : "127.0.0.1";
}

void connect(PeerRun& run, bool host, uint16_t port, uint64_t seed) {
  GameSettings settings{0, 0};
  const LinkRequest request{host ? NetRole::Host : NetRole::Joiner, addressFromEnvironment(), port,
                            programFromEnvironment()};
  std::string problem;
  if (!link.open(request, problem)) {
    fail(problem);
  }
  if (host) {
    std::fprintf(stderr, "listening on %u\n", port);
  }
  const int64_t deadline = linkClockNs() + handshakeTimeoutNs;
  LinkResult result = LinkResult::Waiting;
  while (result != LinkResult::Ok) {
    result = link.handshake(settings, 50 * nsPerMs, problem);
    if (result == LinkResult::Refused && host) {
      std::fprintf(stderr, "%s\n", problem.c_str());
    } else if (result == LinkResult::Failed || result == LinkResult::Refused) {
      fail(problem);
    } else if (result == LinkResult::Waiting && linkClockNs() > deadline) {
      fail("no one joined in time");
    }
  }
  startLockstep(run.ls, host ? NetRole::Host : NetRole::Joiner, settings, linkClockNs());
  std::fprintf(stderr, "playing\n");
  run.keys.seed(static_cast<uint32_t>(seed * 2 + (host ? 0 : 1)));
}

// A client that connects with ENet alone and then holds its connection without a word.
int holdSilentConnection(uint16_t port, int32_t seconds) {
  if (enet_initialize() != 0) {
    fail("the network library did not start");
  }
  ENetHost* client = enet_host_create(nullptr, 1, 2, 0, 0);
  ENetAddress address{};
  address.port = port;
  enet_address_set_host_ip(&address, "127.0.0.1");
  ENetPeer* peer = client != nullptr ? enet_host_connect(client, &address, 2, 0) : nullptr;
  if (peer == nullptr) {
    fail("cannot connect");
  }
  const int64_t end = linkClockNs() + int64_t{seconds} * 1000 * nsPerMs;
  ENetEvent event;
  while (linkClockNs() < end) {
    if (enet_host_service(client, &event, 10) > 0) {
      if (event.type == ENET_EVENT_TYPE_CONNECT) {
        std::fprintf(stderr, "connected\n");
      } else if (event.type == ENET_EVENT_TYPE_DISCONNECT) {
        std::fprintf(stderr, "dropped\n");
      } else if (event.type == ENET_EVENT_TYPE_RECEIVE) {
        enet_packet_destroy(event.packet);
      }
    }
  }
  enet_host_destroy(client);
  enet_deinitialize();
  return 0;
}

void play(PeerRun& run, int32_t frames, int32_t badDigestFrame) {
  int64_t retrace = linkClockNs();
  for (int32_t frame = 0; frame < frames;) {
    pumpUntil(run, retrace);
    if (playFrame(run, frame, badDigestFrame)) {
      run.lastFrameNs = linkClockNs();
      if (frame == 0) {
        run.firstFrameNs = run.lastFrameNs;
      }
      ++frame;
    }
    // The next frame starts at the first retrace after this one was played.
    const int64_t now = linkClockNs();
    retrace += ((now - retrace) / frameNs + 1) * frameNs;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 4 && std::strcmp(argv[1], "silent") == 0) {
    return holdSilentConnection(static_cast<uint16_t>(std::strtoul(argv[2], nullptr, 10)),
                                static_cast<int32_t>(std::strtol(argv[3], nullptr, 10)));
  }
  const bool host = argc >= 5 && std::strcmp(argv[1], "host") == 0;
  if (argc < 5 || argc > 6 || (!host && std::strcmp(argv[1], "join") != 0)) {
    std::fprintf(stderr,
                 "usage: netplay_peer host|join PORT FRAMES SEED [BAD_DIGEST_FRAME]\n"
                 "       netplay_peer silent PORT SECONDS\n");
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
      "period_ms %.3f inputs %016llx digest %016llx\n",
      static_cast<long long>(stats.framesPlayed), static_cast<long long>(stats.stalledFrames),
      double(stats.longestStallNs) / double(nsPerMs), stats.inputDelay,
      static_cast<long long>(stats.retracesLetPass), static_cast<long long>(stats.packetsRejected),
      frames > 1 ? double(run.lastFrameNs - run.firstFrameNs) / double(frames - 1) / double(nsPerMs)
                 : 0.0,
      static_cast<unsigned long long>(run.inputsHash), static_cast<unsigned long long>(run.digest));
  return 0;
}
