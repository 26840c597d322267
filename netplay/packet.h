#pragma once

// The datagrams two players' programs exchange, and their checked encoding. Every number is
// little-endian; a packet starts with the two letters "TN", the protocol version and its
// kind. The decoder checks the size for the kind exactly, each field's range and that every
// frame number lies in the window the receiver expects; it never sizes anything by a number
// it read.
//
// Pings, pongs and refusals keep their layout in every version, and a hello of another version
// is read for its version alone: so a joiner of another version gets its round trip measured,
// says hello, and learns from the host's refusal why it is not let in.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/frame_input.h"

constexpr uint8_t netplayVersion = 5;
// The largest datagram: what one unfragmented UDP datagram carries on any path (the least
// MTU of IPv6, 1280 bytes, less the IP, UDP and ENet headers).
constexpr size_t maxPacketBytes = 1200;
// An inputs packet carries the sender's inputs of up to this many consecutive frames: all
// that the peer has not acknowledged, as far as they fit. Each frame is coded against the one
// before it (the keys that changed, the clock's step), so a frame without news takes 1 byte
// and 2 s of such frames fit many times over.
constexpr int32_t maxInputsPerPacket = 255;
constexpr size_t packetHeaderBytes = 4;
constexpr size_t inputsHeaderBytes = 13;  // ack frame, first frame, count, margin

enum class PacketKind : uint8_t {
  Hello = 1,   // joiner -> host: "let me play", with the round trip it measured and its program
  Accept = 2,  // host -> joiner: the game's settings
  Refuse = 3,  // host -> joiner: another version or program, or a game already running
  Ping = 4,    // joiner -> host before the hello, to measure the round trip
  Pong = 5,    // host -> joiner: the ping's sequence and stamp given back
  Inputs = 6,  // either way: the sender's inputs for consecutive frames
  Digest = 7,  // either way: the digest of the sender's frame buffer after a frame
  Bye = 8,     // either way: the sender ends
};

enum class RefuseReason : uint8_t { Version = 1, Busy = 2, OtherProgram = 3 };
enum class ByeReason : uint8_t { Ended = 1, Failed = 2 };

// What the host decided for both sides. The answers to the game's questions are not among
// them: they are the host's typed keys, which both games take from the merged input.
struct GameSettings {
  int32_t inputDelay = 0;  // frames, 1..maxInputDelay
  int64_t startTicks = 0;  // the host's timer reading for the frames before the delay
  bool operator==(const GameSettings&) const = default;
};

// Half a second each way at 60 frames a second.
constexpr int32_t maxInputDelay = 30;
// The margins an inputs packet can report, and the one that says "not measured yet".
constexpr int32_t largestMarginUs = 10'000'000;
constexpr int32_t marginUnknownUs = -largestMarginUs - 1;

// One decoded packet; only the fields of its kind mean anything.
struct Packet {
  PacketKind kind = PacketKind::Bye;
  uint8_t version = netplayVersion;  // the sender's version (a hello or refuse may differ)
  uint32_t roundTripUs = 0;          // Hello
  uint8_t program = 0;               // Hello: which program the joiner runs (compared only)
  GameSettings settings;             // Accept
  uint8_t reason = 0;                // Refuse, Bye
  uint32_t sequence = 0;             // Ping, Pong
  int64_t stamp = 0;                 // Ping, Pong: the joiner's clock when it sent the ping
  int32_t ackFrame = 0;              // Inputs: the first frame of the receiver's it still lacks
  int32_t firstFrame = 0;            // Inputs: the frame of inputs[0]
  int32_t count = 0;                 // Inputs: 1..maxInputsPerPacket
  // Inputs: how early the receiver's inputs have lately reached the sender before it played
  // their frames (negative: late, it stalled), or marginUnknownUs while it cannot tell yet.
  int32_t marginUs = marginUnknownUs;
  std::array<FrameInput, maxInputsPerPacket> inputs{};
  int32_t digestFrame = 0;  // Digest
  uint64_t digest = 0;      // Digest
};

// The frame numbers a receiver takes: the sender's input and digest frames must lie in
// [lowest, highest], its acknowledged frame in [ackLowest, ackHighest].
struct FrameWindow {
  int32_t lowest = 0;
  int32_t highest = 0;
  int32_t ackLowest = 0;
  int32_t ackHighest = 0;
};

enum class DecodeResult : int32_t {
  Ok = 0,
  WrongSize,     // too short or too long for its kind
  NotOurs,       // no "TN" at the start
  OtherVersion,  // a version this program does not speak (kinds with a layout of their version)
  UnknownKind,
  BadField,            // a count, flag, reason or setting out of its range
  FrameOutsideWindow,  // a frame number the receiver cannot be expecting
};

// Writes the packet into out; returns the bytes written, or 0 when out is too small or a
// field is out of range (nothing is written then that could be sent).
size_t encodePacket(const Packet& packet, std::span<uint8_t> out);
// An inputs packet with as many of its frames, from the first on, as fit into out (at least
// one); `written` tells how many. 0 as encodePacket.
size_t encodeInputsThatFit(const Packet& packet, std::span<uint8_t> out, int32_t& written);
DecodeResult decodePacket(std::span<const uint8_t> bytes, const FrameWindow& window,
                          Packet& packet);
