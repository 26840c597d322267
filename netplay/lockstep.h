#pragma once

// Lockstep play of two programs, free of any transport: each side queues its player's input
// for `inputDelay` frames ahead, and a frame is played only once both sides' inputs for it
// are in. Inputs go out unreliably, each packet carrying all the frames the peer has not
// acknowledged (as many as fit one datagram), so that however long the round trip, every
// input is on its way a frame after it was made; they are sent again every few milliseconds
// while this side waits. Digests of the frame buffer every 60 frames find a game that went
// apart; a peer not heard from for 5 s counts as gone.
// The caller moves the datagrams: it hands in what arrived and sends what `outgoing` holds.
//
// Pacing: each side measures how early the peer's inputs reach it before it plays their
// frames (its margin) and tells the peer in every inputs packet. A side whose frames fall
// earlier than the peer's has the smaller margin and waits on the peer's inputs just in
// time, so it stalls whenever one comes late; shouldLetRetracePass tells it to let one
// retrace go by without a frame, which moves a retrace of margin from the peer to it.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "netplay/packet.h"
#include "platform/frame_input.h"

enum class NetRole : int32_t { Host = 0, Joiner = 1 };
// How the game stands: on, or ended by the peer's silence (PeerGone), by its bye (PeerLeft),
// by the link's word that the connection was closed (LinkClosed: a transport without
// authentication cannot tell the peer's disconnection from a forged one), or by pictures
// that differ.
enum class LockstepStatus : int32_t { Running = 0, PeerGone, PeerLeft, LinkClosed, Desync };

constexpr int64_t nsPerMs = 1'000'000;
constexpr int64_t frameNs = 16'666'667;         // one frame at 60 a second
constexpr int64_t inputResendNs = 4 * nsPerMs;  // while stalled
// Each new input goes out this many more times, inputResendNs apart, so that one lost
// datagram seldom costs the peer a frame.
constexpr int32_t inputCopies = 2;
constexpr int64_t keepAliveNs = 250 * nsPerMs;           // when nothing else went out
constexpr int64_t peerSilenceLimitNs = 5'000 * nsPerMs;  // then the peer is gone
constexpr int32_t digestIntervalFrames = 60;
// Frames of inputs kept on each side (over 4 s at 60 frames a second); also the window of
// frame numbers taken from the peer.
constexpr int32_t lockstepFrameSlots = 256;
constexpr int32_t digestSlots = 8;
// The margin is the median of the last marginSamples played frames.
constexpr int32_t marginSamples = 32;
// A retrace is let pass when the peer's margin exceeds this side's by more than this (more
// than a retrace, so that the two sides never take turns), at most once per cooldown, long
// enough for both sides' medians to show the last one.
constexpr int64_t letPassThresholdNs = 20 * nsPerMs;
constexpr int32_t letPassCooldownFrames = 120;

struct LockstepStats {
  int32_t inputDelay = 0;
  int64_t framesPlayed = 0;
  int64_t stalledFrames = 0;  // frames whose inputs were not all in when first asked for
  int64_t longestStallNs = 0;
  int64_t packetsSent = 0;
  int64_t packetsRejected = 0;  // did not decode, or out of the window
  int64_t retracesLetPass = 0;  // by shouldLetRetracePass, to even out the margins
};

struct OutgoingPacket {
  std::array<uint8_t, maxPacketBytes> bytes{};
  size_t size = 0;
  bool reliable = false;  // handshake, digests and bye; inputs go unreliably
};

struct DigestSlot {
  int32_t frame = -1;
  uint64_t value = 0;
};

struct Lockstep {
  NetRole role = NetRole::Host;
  GameSettings settings;
  int32_t nextFrame = 0;  // the next frame to play
  int32_t localEnd = 0;   // this side's inputs are queued for frames [0, localEnd)
  int32_t remoteEnd = 0;  // the peer's inputs are all in for frames [0, remoteEnd)
  int32_t peerAck = 0;    // the first frame of ours the peer said it lacks
  std::array<FrameInput, lockstepFrameSlots> local{};
  std::array<FrameInput, lockstepFrameSlots> remote{};
  std::array<int32_t, lockstepFrameSlots> remoteFrameInSlot{};
  std::array<int64_t, lockstepFrameSlots> remoteArrivalNs{};  // when a frame's inputs were all in
  std::array<int64_t, marginSamples> marginRing{};
  int32_t marginCount = 0;  // samples taken since the start or the last retrace let pass
  int64_t marginNs = 0;     // this side's margin, once marginCount reaches marginSamples
  int32_t peerMarginUs = marginUnknownUs;
  int32_t letPassFrame = -letPassCooldownFrames;  // the frame at the last retrace let pass
  std::array<DigestSlot, digestSlots> localDigests{};
  std::array<DigestSlot, digestSlots> remoteDigests{};
  int64_t lastSentNs = 0;
  int64_t lastHeardNs = 0;
  int64_t stalledSinceNs = -1;  // -1 while not stalled
  int32_t copiesLeft = 0;       // of the newest input, still to send
  LockstepStatus status = LockstepStatus::Running;
  int32_t desyncFrame = -1;
  uint8_t byeReason = 0;
  LockstepStats stats;
  std::vector<OutgoingPacket> outgoing;  // the caller sends these and clears the list
};

// The monotonic clock the link and its lockstep run on, in nanoseconds.
int64_t linkClockNs();

// The input delay for a measured round trip (the highest of a few, so that the link's
// jitter is in it): the frames half of it takes, plus one for the two sides' frame phases, at
// least 2 and at most maxInputDelay.
int32_t inputDelayForRoundTrip(int64_t roundTripNs);

void startLockstep(Lockstep& lockstep, NetRole role, const GameSettings& settings, int64_t nowNs);
// The local player's input of the game's next frame, played inputDelay frames later. False
// (and nothing queued) when this side is a whole window ahead of what the peer acknowledged.
bool submitLocalInput(Lockstep& lockstep, const FrameInput& input, int64_t nowNs);
// Asked at each retrace before submitLocalInput: true when the caller should let this
// retrace pass, submitting and playing nothing until the next one (the game shows its last
// frame once more). Counts the retrace in the stats; says true at most once per cooldown.
bool shouldLetRetracePass(Lockstep& lockstep);
// The frame just played was not paced by a retrace (the poll of a prompt, a paused game): the
// margins measured so far say nothing about the frames to come, and are measured anew.
void restartMargins(Lockstep& lockstep);
// The merged input of the next frame once both sides' inputs for it are in. While they are
// not, the frame is stalled: the caller moves datagrams, calls serviceLockstep and asks
// again, until this gives the frame or the status leaves Running. After the peer's bye
// (PeerLeft) the frames it sent inputs for are still given; then it stalls for good.
bool takeFrameInput(Lockstep& lockstep, int64_t nowNs, FrameInput& merged);
// A datagram from the peer. Anything that does not decode, or whose frames lie outside the
// window, is counted and dropped, and does not count as hearing from the peer.
void receiveDatagram(Lockstep& lockstep, std::span<const uint8_t> bytes, int64_t nowNs);
// Sends the copies of the newest input, resends the inputs while stalled, keeps the link alive and
// notices a silent peer.
void serviceLockstep(Lockstep& lockstep, int64_t nowNs);
// The digest of this side's frame buffer after a frame; only every 60th frame is compared.
void submitFrameDigest(Lockstep& lockstep, int32_t frame, uint64_t digest);
// Sends the queued inputs again now: at the end of a run, until the peer has them all.
void flushInputs(Lockstep& lockstep, int64_t nowNs);
// The transport says the connection was closed (without a bye). A frame this side was
// waiting for counts as stalled until now, as it does when the peer falls silent.
void closeLockstep(Lockstep& lockstep, int64_t nowNs);
// Tells the peer this side ends (queued reliably; the caller flushes before closing).
void sayBye(Lockstep& lockstep, ByeReason reason);
// One line for the player when the status is not Running ("" while it is).
std::string lockstepProblem(const Lockstep& lockstep);
