#pragma once

// The handshake before a game, the same over every link: the joiner pings the host, says hello
// with the highest round trip of the pings' answers (so that the delay covers the link's
// jitter too) and the program it runs; the host answers each ping with a pong and the hello
// with the game's settings, the input delay chosen for that round trip, or with a refusal when
// the joiner runs another version or program. A link moves the bytes (SendBytes: to the side
// it answers or the host) and does around the outcome what its connection needs: ENet's
// places and time-outs, the page's room.

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "netplay/packet.h"
#include "netplay/transport.h"

// The joiner's pings before its hello; their answers are awaited pingWindowNs at most, then
// the hello goes with those that came.
constexpr int32_t pingCount = 12;
constexpr int64_t pingSpacingNs = 15 * nsPerMs;
constexpr int64_t pingWindowNs = 800 * nsPerMs;
// The longest a link waits in one go during the handshake, so that it looks at its clock,
// its pings and its caller's slice often enough.
constexpr int32_t longestLinkWaitMs = 50;
// The host waits half the joiner's round trip before its first frame, at most this.
constexpr int64_t longestStartRoundTripNs = 2'000 * nsPerMs;

// Sends one encoded packet to the other side, reliably or not.
using SendBytes = void (*)(std::span<const uint8_t> bytes, bool reliable);

// Encodes the packet and sends it; nothing goes when it does not encode.
void sendHandshakePacket(const Packet& packet, bool reliable, SendBytes send);
// A handshake packet (one without frame numbers) from bytes that came in; false when they are
// not one of ours.
bool decodeHandshake(std::span<const uint8_t> bytes, Packet& packet);
Packet refusalPacket(RefuseReason reason);
// Milliseconds to wait for the deadline, rounded up, at most longestLinkWaitMs.
int32_t waitMsUntil(int64_t deadlineNs);
// How long after the accept the host starts its frames: half the round trip, when the
// settings reach the joiner, so that both sides' frames fall together from the first.
int64_t startWaitNs(int64_t roundTripNs);

// --- The host's side ---------------------------------------------------------------------

struct HostHandshake {
  uint8_t program = 0;        // the host's: its joiner must run the same
  SendBytes send = nullptr;   // to the joiner whose packet is answered
  void (*admit)() = nullptr;  // the joiner is let in, before its accept goes (may be nullptr)
  int64_t roundTripNs = 0;    // the round trip the admitted joiner measured
};

// The host's answer to one handshake packet of a joiner: a pong for a ping (Waiting); for a
// hello of another version or program a refusal (Refused, `problem` says which); for another
// hello `admit`, then the accept with the settings, their input delay chosen for the hello's
// round trip (Ok). Anything else: Waiting.
LinkResult answerJoiner(HostHandshake& host, const Packet& packet, GameSettings& settings,
                        std::string& problem);

// --- The joiner's side -------------------------------------------------------------------

enum class JoinPhase : int32_t { Connecting, Pinging, Saying, In };

struct JoinerHandshake {
  uint8_t program = 0;  // the joiner's, named in its hello
  SendBytes send = nullptr;
  JoinPhase phase = JoinPhase::Connecting;
  int64_t pingStartNs = 0;
  int32_t pingsSent = 0;
  std::array<int64_t, pingCount> trips{};
  int32_t answers = 0;
  int64_t roundTripNs = 0;  // the highest of the pings' round trips, named in the hello
};

// The connection to the host is up: the pings start, the first at once.
void startPinging(JoinerHandshake& join, int64_t nowNs);
// While pinging: the next ping once its time has come, and the hello once all the pings are
// answered or their window is over with at least one answer.
void sayHelloWhenMeasured(JoinerHandshake& join, int64_t nowNs);
// When a joiner waiting within its slice (ending at sliceEndNs) should look again.
int64_t joinerWakeNs(const JoinerHandshake& join, int64_t sliceEndNs);
// One handshake packet from the host, come in at atNs: Refused by the host's refusal
// (`problem` gives its reason), Ok with the host's settings on its accept of the hello; the
// answer to a ping is noted. Waiting but for those.
LinkResult readHostPacket(JoinerHandshake& join, const Packet& packet, int64_t atNs,
                          GameSettings& settings, std::string& problem);
// Why a joiner whose time ran out gives up, by how far it came; `unreached` is the link's
// words for a host it never reached.
std::string joinTimedOutProblem(JoinPhase phase, const std::string& unreached);
