#include "netplay/lockstep.h"

#include <algorithm>
#include <chrono>

#include "netplay/merge.h"

namespace {

size_t slotOf(int32_t frame) {
  return static_cast<size_t>(frame % lockstepFrameSlots);
}

size_t digestSlotOf(int32_t frame) {
  return static_cast<size_t>((frame / digestIntervalFrames) % digestSlots);
}

void queuePacket(Lockstep& ls, const Packet& packet, bool reliable) {
  OutgoingPacket out;
  out.size = encodePacket(packet, out.bytes);
  out.reliable = reliable;
  if (out.size > 0) {
    ls.outgoing.push_back(out);
    ++ls.stats.packetsSent;
  }
}

// All the frames the peer lacks, from its first one on, as far as they fit (so that one lost
// packet is made good by the next), or the newest frame when it lacks none.
void sendInputs(Lockstep& ls, int64_t nowNs) {
  const int32_t oldestKept = std::max(0, ls.localEnd - lockstepFrameSlots + 1);
  const int32_t first = std::max({oldestKept, 0, std::min(ls.peerAck, ls.localEnd - 1)});
  Packet packet;
  packet.kind = PacketKind::Inputs;
  packet.ackFrame = ls.remoteEnd;
  packet.firstFrame = first;
  packet.count = std::min(maxInputsPerPacket, ls.localEnd - first);
  packet.marginUs = ls.marginCount < marginSamples
                        ? marginUnknownUs
                        : static_cast<int32_t>(std::clamp<int64_t>(
                              ls.marginNs / 1000, -largestMarginUs, largestMarginUs));
  for (int32_t i = 0; i < packet.count; ++i) {
    packet.inputs[static_cast<size_t>(i)] = ls.local[slotOf(first + i)];
  }
  OutgoingPacket out;
  int32_t written = 0;
  out.size = encodeInputsThatFit(packet, out.bytes, written);
  if (out.size > 0) {
    ls.outgoing.push_back(out);
    ++ls.stats.packetsSent;
  }
  ls.lastSentNs = nowNs;
}

// The game ends while this side waits for a frame: the wait counts as that frame's stall.
void endGame(Lockstep& ls, LockstepStatus status, int64_t nowNs) {
  if (ls.status != LockstepStatus::Running) {
    return;
  }
  ls.status = status;
  if (ls.stalledSinceNs >= 0) {
    ++ls.stats.stalledFrames;
    ls.stats.longestStallNs = std::max(ls.stats.longestStallNs, nowNs - ls.stalledSinceNs);
    ls.stalledSinceNs = -1;
  }
}

void compareDigests(Lockstep& ls, int32_t frame) {
  const DigestSlot& mine = ls.localDigests[digestSlotOf(frame)];
  const DigestSlot& theirs = ls.remoteDigests[digestSlotOf(frame)];
  // A peer that found the difference first may have said bye already; the difference is
  // still what ended the game.
  const bool open = ls.status == LockstepStatus::Running || ls.status == LockstepStatus::PeerLeft;
  if (mine.frame == frame && theirs.frame == frame && mine.value != theirs.value && open) {
    ls.status = LockstepStatus::Desync;
    ls.desyncFrame = frame;
  }
}

void takeInputs(Lockstep& ls, const Packet& packet, int64_t nowNs) {
  for (int32_t i = 0; i < packet.count; ++i) {
    const int32_t frame = packet.firstFrame + i;
    if (frame >= ls.nextFrame) {
      ls.remote[slotOf(frame)] = packet.inputs[static_cast<size_t>(i)];
      ls.remoteFrameInSlot[slotOf(frame)] = frame;
    }
  }
  while (ls.remoteFrameInSlot[slotOf(ls.remoteEnd)] == ls.remoteEnd) {
    ls.remoteArrivalNs[slotOf(ls.remoteEnd)] = nowNs;
    ++ls.remoteEnd;
  }
  ls.peerAck = std::max(ls.peerAck, packet.ackFrame);
  ls.peerMarginUs = packet.marginUs;
}

// Frames the peer may speak of: a window around the next frame; acknowledgements up to
// what this side has queued.
FrameWindow receiveWindow(const Lockstep& ls) {
  return FrameWindow{std::max(0, ls.nextFrame - lockstepFrameSlots),
                     ls.nextFrame + lockstepFrameSlots - 1, 0, ls.localEnd};
}

// Handles one decoded packet; false when the packet cannot come from a well-behaved peer.
bool handlePacket(Lockstep& ls, const Packet& packet, int64_t nowNs) {
  switch (packet.kind) {
    case PacketKind::Inputs:
      takeInputs(ls, packet, nowNs);
      return true;
    case PacketKind::Digest:
      if (packet.digestFrame % digestIntervalFrames != 0) {
        return false;
      }
      ls.remoteDigests[digestSlotOf(packet.digestFrame)] = {packet.digestFrame, packet.digest};
      compareDigests(ls, packet.digestFrame);
      return true;
    case PacketKind::Bye:
      if (ls.status == LockstepStatus::Running) {
        ls.status = LockstepStatus::PeerLeft;
        ls.byeReason = packet.reason;
      }
      return true;
    default:
      // A late handshake packet sent twice; nothing to do.
      return true;
  }
}

// How early the peer's inputs of a frame came in before the frame was first asked for
// (negative when it had to wait for them); the frames before the delay tell nothing.
void sampleMargin(Lockstep& ls, int32_t frame, int64_t askedNs) {
  if (frame < ls.settings.inputDelay) {
    return;
  }
  ls.marginRing[static_cast<size_t>(ls.marginCount % marginSamples)] =
      askedNs - ls.remoteArrivalNs[slotOf(frame)];
  ++ls.marginCount;
  if (ls.marginCount >= marginSamples) {
    std::array<int64_t, marginSamples> sorted = ls.marginRing;
    std::nth_element(sorted.begin(), sorted.begin() + marginSamples / 2, sorted.end());
    ls.marginNs = sorted[marginSamples / 2];
  }
}

}  // namespace

int64_t linkClockNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

int32_t inputDelayForRoundTrip(int64_t roundTripNs) {
  const int64_t oneWayNs = std::max<int64_t>(0, roundTripNs / 2);
  const int64_t frames = (oneWayNs + frameNs - 1) / frameNs + 1;
  return static_cast<int32_t>(std::clamp<int64_t>(frames, 2, maxInputDelay));
}

void startLockstep(Lockstep& ls, NetRole role, const GameSettings& settings, int64_t nowNs) {
  ls = Lockstep{};
  ls.role = role;
  ls.settings = settings;
  ls.remoteFrameInSlot.fill(-1);
  // The frames before the delay have no one's keys, and the host's start time.
  FrameInput quiet;
  quiet.ticks = settings.startTicks;
  for (int32_t frame = 0; frame < settings.inputDelay; ++frame) {
    ls.local[slotOf(frame)] = quiet;
    ls.remote[slotOf(frame)] = quiet;
    ls.remoteFrameInSlot[slotOf(frame)] = frame;
  }
  ls.localEnd = settings.inputDelay;
  ls.remoteEnd = settings.inputDelay;
  ls.peerAck = 0;
  ls.lastSentNs = nowNs;
  ls.lastHeardNs = nowNs;
  ls.stats.inputDelay = settings.inputDelay;
}

bool submitLocalInput(Lockstep& ls, const FrameInput& input, int64_t nowNs) {
  if (ls.localEnd - std::min(ls.peerAck, ls.nextFrame) >= lockstepFrameSlots - 1) {
    return false;
  }
  ls.local[slotOf(ls.localEnd)] = input;
  ++ls.localEnd;
  sendInputs(ls, nowNs);
  ls.copiesLeft = inputCopies;
  return true;
}

bool shouldLetRetracePass(Lockstep& ls) {
  const bool measured = ls.marginCount >= marginSamples && ls.peerMarginUs != marginUnknownUs;
  if (ls.status != LockstepStatus::Running || !measured ||
      ls.nextFrame - ls.letPassFrame < letPassCooldownFrames ||
      int64_t{ls.peerMarginUs} * 1000 - ls.marginNs <= letPassThresholdNs) {
    return false;
  }
  ls.letPassFrame = ls.nextFrame;
  ls.marginCount = 0;  // the margins before this retrace no longer hold
  ++ls.stats.retracesLetPass;
  return true;
}

void restartMargins(Lockstep& ls) {
  ls.marginCount = 0;
}

bool takeFrameInput(Lockstep& ls, int64_t nowNs, FrameInput& merged) {
  const int32_t frame = ls.nextFrame;
  // After a bye the frames whose inputs are all in are still played, so that both sides end
  // at the same frame.
  const bool playing =
      ls.status == LockstepStatus::Running || ls.status == LockstepStatus::PeerLeft;
  if (!playing || frame >= ls.localEnd || frame >= ls.remoteEnd) {
    if (ls.stalledSinceNs < 0) {
      ls.stalledSinceNs = nowNs;
    }
    return false;
  }
  const FrameInput& mine = ls.local[slotOf(frame)];
  const FrameInput& theirs = ls.remote[slotOf(frame)];
  merged = ls.role == NetRole::Host ? mergeInputs(mine, theirs) : mergeInputs(theirs, mine);
  sampleMargin(ls, frame, ls.stalledSinceNs >= 0 ? ls.stalledSinceNs : nowNs);
  ++ls.nextFrame;
  ++ls.stats.framesPlayed;
  if (ls.stalledSinceNs >= 0) {
    ++ls.stats.stalledFrames;
    ls.stats.longestStallNs = std::max(ls.stats.longestStallNs, nowNs - ls.stalledSinceNs);
    ls.stalledSinceNs = -1;
  }
  return true;
}

void receiveDatagram(Lockstep& ls, std::span<const uint8_t> bytes, int64_t nowNs) {
  Packet packet;
  if (decodePacket(bytes, receiveWindow(ls), packet) != DecodeResult::Ok ||
      !handlePacket(ls, packet, nowNs)) {
    ++ls.stats.packetsRejected;
    return;
  }
  ls.lastHeardNs = std::max(ls.lastHeardNs, nowNs);
}

void serviceLockstep(Lockstep& ls, int64_t nowNs) {
  if (ls.status != LockstepStatus::Running) {
    return;
  }
  if (nowNs - ls.lastHeardNs > peerSilenceLimitNs) {
    endGame(ls, LockstepStatus::PeerGone, nowNs);
    return;
  }
  const int64_t sinceSent = nowNs - ls.lastSentNs;
  const bool resendDue =
      (ls.stalledSinceNs >= 0 || ls.copiesLeft > 0) && sinceSent >= inputResendNs;
  if (resendDue || sinceSent >= keepAliveNs) {
    sendInputs(ls, nowNs);
    ls.copiesLeft = std::max(0, ls.copiesLeft - 1);
  }
}

void submitFrameDigest(Lockstep& ls, int32_t frame, uint64_t digest) {
  if (frame < 0 || frame % digestIntervalFrames != 0) {
    return;
  }
  ls.localDigests[digestSlotOf(frame)] = {frame, digest};
  Packet packet;
  packet.kind = PacketKind::Digest;
  packet.digestFrame = frame;
  packet.digest = digest;
  queuePacket(ls, packet, true);
  compareDigests(ls, frame);
}

void flushInputs(Lockstep& ls, int64_t nowNs) {
  sendInputs(ls, nowNs);
}

void closeLockstep(Lockstep& ls, int64_t nowNs) {
  endGame(ls, LockstepStatus::LinkClosed, nowNs);
}

void sayBye(Lockstep& ls, ByeReason reason) {
  Packet packet;
  packet.kind = PacketKind::Bye;
  packet.reason = static_cast<uint8_t>(reason);
  queuePacket(ls, packet, true);
}

std::string lockstepProblem(const Lockstep& ls) {
  switch (ls.status) {
    case LockstepStatus::Running:
      return "";
    case LockstepStatus::PeerGone:
      return "the other player's program has not been heard from for 5 seconds";
    case LockstepStatus::LinkClosed:
      return "the connection was closed";
    case LockstepStatus::PeerLeft:
      return ls.byeReason == static_cast<uint8_t>(ByeReason::Ended)
                 ? "the other player ended the game"
                 : "the other player's program stopped with an error";
    case LockstepStatus::Desync:
      return "the two games went apart at frame " + std::to_string(ls.desyncFrame);
  }
  return "";
}
