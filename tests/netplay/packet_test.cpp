// The packets: every kind survives a round trip, and hostile bytes are refused by kind.

#include "netplay/packet.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

namespace {

constexpr FrameWindow anyFrame{0, 1000, 0, 1000};

FrameInput busyInput(int64_t ticks) {
  FrameInput input;
  for (int32_t code : {27, 0x48FF, 65, 0x6BFF}) {
    addFrameKey(input, code);
  }
  input.held.set(0x11);
  input.held.set(127);
  input.held.set(0);
  input.ticks = ticks;
  input.focused = false;
  return input;
}

std::vector<uint8_t> encoded(const Packet& packet) {
  std::vector<uint8_t> bytes(maxPacketBytes);
  bytes.resize(encodePacket(packet, bytes));
  return bytes;
}

Packet inputsPacket(int32_t first, int32_t count) {
  Packet p;
  p.kind = PacketKind::Inputs;
  p.ackFrame = 7;
  p.firstFrame = first;
  p.count = count;
  p.marginUs = -12345;
  for (int32_t i = 0; i < count && i < maxInputsPerPacket; ++i) {
    p.inputs[static_cast<size_t>(i)] = busyInput(-5'000'000'000'000 + i);
  }
  return p;
}

TEST(Packet, EveryKindRoundTrips) {
  Packet hello;
  hello.kind = PacketKind::Hello;
  hello.roundTripUs = 61234;
  hello.program = 2;
  Packet accept;
  accept.kind = PacketKind::Accept;
  accept.settings = {3, 123456789012345};
  Packet ping;
  ping.kind = PacketKind::Ping;
  ping.sequence = 0xFFFFFFFF;
  ping.stamp = -1;
  Packet digest;
  digest.kind = PacketKind::Digest;
  digest.digestFrame = 600;
  digest.digest = 0xFEDCBA9876543210;
  Packet bye;
  bye.kind = PacketKind::Bye;
  bye.reason = 2;
  Packet refuse;
  refuse.kind = PacketKind::Refuse;
  refuse.reason = 3;
  for (const Packet& p : {hello, accept, ping, digest, bye, refuse, inputsPacket(992, 8)}) {
    const std::vector<uint8_t> bytes = encoded(p);
    ASSERT_FALSE(bytes.empty());
    Packet back;
    ASSERT_EQ(decodePacket(bytes, anyFrame, back), DecodeResult::Ok);
    EXPECT_EQ(back.kind, p.kind);
    EXPECT_EQ(back.roundTripUs, p.roundTripUs);
    EXPECT_EQ(back.program, p.program);
    EXPECT_EQ(back.settings, p.settings);
    EXPECT_EQ(back.sequence, p.sequence);
    EXPECT_EQ(back.stamp, p.stamp);
    EXPECT_EQ(back.digestFrame, p.digestFrame);
    EXPECT_EQ(back.digest, p.digest);
    EXPECT_EQ(back.reason, p.reason);
    EXPECT_EQ(back.count, p.count);
    EXPECT_EQ(back.firstFrame, p.firstFrame);
    EXPECT_EQ(back.marginUs, p.marginUs);
    EXPECT_EQ(back.inputs, p.inputs);
  }
}

// Each frame is coded against the one before: its flags, the held keys that changed, the
// typed codes, and the clock's step less the last step (or a flag when it is the same).
TEST(Packet, FramesAreCodedByWhatChanged) {
  Packet p;
  p.kind = PacketKind::Inputs;
  p.ackFrame = 7;
  p.firstFrame = 300;
  p.count = 4;
  p.marginUs = -12345;
  p.inputs[0].ticks = 1000;
  p.inputs[0].held.set(0x48);
  p.inputs[1] = p.inputs[0];
  p.inputs[1].ticks = 2000;  // the same step of 1000 from 0 as from 1000
  p.inputs[2] = p.inputs[1];
  p.inputs[2].ticks = 2999;  // a step one shorter
  p.inputs[2].held.reset(0x48);
  p.inputs[2].held.set(0x50);
  addFrameKey(p.inputs[2], -70);
  p.inputs[3] = p.inputs[2];
  p.inputs[3].keys = {};
  p.inputs[3].keyCount = 0;
  p.inputs[3].ticks = 3998;
  p.inputs[3].focused = false;
  const std::vector<uint8_t> expected = {
      'T',  'N',  5,    6,                       // header: version 5, inputs
      7,    0,    0,    0,    44,   1,    0, 0,  // ack 7, first frame 300
      4,    0xC7, 0xCF, 0xFF, 0xFF,              // 4 frames, margin -12345 us
      0x05, 1,    0x48, 0xD0, 0x0F,              // focused, held 0x48; the step 1000 (zigzag 2000)
      0x0C,                                      // focused, the same step
      0x07, 2,    0x48, 0x50, 1,    0x8B, 1, 1,  // 0x48 up, 0x50 down, the code -70, step - 1
      0x08,                                      // no focus, no keys, the same step
  };
  EXPECT_EQ(encoded(p), expected);
  Packet back;
  ASSERT_EQ(decodePacket(expected, FrameWindow{0, 1000, 0, 1000}, back), DecodeResult::Ok);
  EXPECT_EQ(back.inputs, p.inputs);
}

// A datagram carries over 2 s of frames: a player's keys changing now and then, the clock
// stepping by a frame with a few microseconds of jitter.
TEST(Packet, TwoSecondsOfPlayFitOneDatagram) {
  Packet p;
  p.kind = PacketKind::Inputs;
  p.count = maxInputsPerPacket;
  std::mt19937 draw(11);
  int64_t ticks = 123'456'789'012;
  for (int32_t i = 0; i < p.count; ++i) {
    FrameInput& input = p.inputs[static_cast<size_t>(i)];
    input = i > 0 ? p.inputs[static_cast<size_t>(i - 1)] : FrameInput{};
    input.keys = {};
    input.keyCount = 0;
    ticks += 16'666'667 + static_cast<int64_t>(draw() % 200'000) - 100'000;
    input.ticks = ticks;
    if (draw() % 10 == 0) {
      input.held.flip(72 + draw() % 9);
    }
    if (draw() % 60 == 0) {
      addFrameKey(input, 13);
    }
  }
  std::array<uint8_t, maxPacketBytes> bytes{};
  int32_t written = 0;
  const size_t size = encodeInputsThatFit(p, bytes, written);
  std::printf("  %d frames in %zu bytes\n", written, size);
  EXPECT_GE(written, 120);
  Packet back;
  ASSERT_EQ(decodePacket(std::span(bytes).first(size), anyFrame, back), DecodeResult::Ok);
  ASSERT_EQ(back.count, written);
  for (int32_t i = 0; i < written; ++i) {
    EXPECT_EQ(back.inputs[static_cast<size_t>(i)], p.inputs[static_cast<size_t>(i)]) << i;
  }
}

TEST(Packet, EncoderRefusesWhatItCannotSend) {
  Packet p = inputsPacket(0, 256);
  std::vector<uint8_t> bytes(maxPacketBytes);
  EXPECT_EQ(encodePacket(p, bytes), 0u) << "256 frames";
  p = inputsPacket(0, 2);
  p.inputs[1].keyCount = 16;
  EXPECT_EQ(encodePacket(p, bytes), 0u) << "sixteen keys";
  int32_t written = 0;
  EXPECT_EQ(encodeInputsThatFit(p, bytes, written), 0u) << "sixteen keys, as far as they fit";
  p = inputsPacket(0, 8);
  EXPECT_EQ(encodePacket(p, std::span(bytes).first(100)), 0u) << "room too small";
  // What does not fit all is cut to the frames that do, and says so in its count.
  const size_t size = encodeInputsThatFit(p, std::span(bytes).first(100), written);
  ASSERT_GT(size, 0u);
  EXPECT_GE(written, 1);
  EXPECT_LT(written, 8);
  Packet back;
  ASSERT_EQ(decodePacket(std::span(bytes).first(size), anyFrame, back), DecodeResult::Ok);
  EXPECT_EQ(back.count, written);
  EXPECT_EQ(encodeInputsThatFit(p, std::span(bytes).first(20), written), 0u)
      << "not even one frame";
}

struct HostileCase {
  const char* what;
  std::vector<uint8_t> bytes;
  FrameWindow window;
  DecodeResult result;
};

std::vector<uint8_t> changed(std::vector<uint8_t> bytes, size_t at, uint8_t value) {
  bytes[at] = value;
  return bytes;
}

std::vector<uint8_t> cut(std::vector<uint8_t> bytes, size_t size) {
  bytes.resize(size);
  return bytes;
}

std::vector<uint8_t> grown(std::vector<uint8_t> bytes) {
  bytes.push_back(0);
  return bytes;
}

// An inputs packet of frame 100 alone, whose frame record is `frame`.
std::vector<uint8_t> oneFrame(std::vector<uint8_t> frame) {
  const std::array<uint8_t, 17> header = {
      'T', 'N', netplayVersion, 6, 0, 0, 0, 0, 100, 0, 0, 0, 1, 0, 0, 0, 0};
  frame.insert(frame.begin(), header.begin(), header.end());
  return frame;
}

TEST(Packet, HostileBytesAreRefused) {
  const std::vector<uint8_t> inputs = encoded(inputsPacket(100, 3));  // frames 100..102
  Packet digestPacket;
  digestPacket.kind = PacketKind::Digest;
  digestPacket.digestFrame = 120;
  const std::vector<uint8_t> digest = encoded(digestPacket);
  Packet accept;
  accept.kind = PacketKind::Accept;
  accept.settings = {2, 0};
  const std::vector<uint8_t> acceptBytes = encoded(accept);
  const FrameWindow window{90, 110, 0, 10};
  // Offsets in an inputs packet: 4 ack, 8 first frame, 12 count, 13 margin, 17 the first
  // frame's flags, 18 its count of held keys changed, 19-21 their scan codes (0, 0x11, 127),
  // 22 its count of typed codes.
  const HostileCase cases[] = {
      {"empty", {}, window, DecodeResult::WrongSize},
      {"header only", cut(inputs, 4), window, DecodeResult::WrongSize},
      {"cut in a frame", cut(inputs, inputs.size() - 1), window, DecodeResult::WrongSize},
      {"a byte too many", grown(inputs), window, DecodeResult::WrongSize},
      {"oversized", std::vector<uint8_t>(5000, 'T'), window, DecodeResult::WrongSize},
      {"random start", {0x13, 0x37, 1, 6, 0, 0}, window, DecodeResult::NotOurs},
      {"version 2 inputs", changed(inputs, 2, 2), window, DecodeResult::OtherVersion},
      {"version 6 digest", changed(digest, 2, 6), window, DecodeResult::OtherVersion},
      {"version 3 accept", changed(acceptBytes, 2, 3), window, DecodeResult::OtherVersion},
      {"kind 0", changed(inputs, 3, 0), window, DecodeResult::UnknownKind},
      {"kind 9", changed(inputs, 3, 9), window, DecodeResult::UnknownKind},
      {"no frames", changed(inputs, 12, 0), window, DecodeResult::BadField},
      {"255 frames claimed", changed(inputs, 12, 255), window, DecodeResult::WrongSize},
      {"16 keys claimed", changed(inputs, 22, 16), window, DecodeResult::BadField},
      {"no typed key claimed", changed(inputs, 22, 0), window, DecodeResult::BadField},
      {"no held key claimed", changed(inputs, 18, 0), window, DecodeResult::BadField},
      {"129 held keys claimed", changed(inputs, 18, 129), window, DecodeResult::BadField},
      {"held keys out of order", changed(inputs, 20, 0), window, DecodeResult::BadField},
      {"held scan code 128", changed(inputs, 21, 128), window, DecodeResult::BadField},
      {"an unknown frame flag", changed(inputs, 17, 0x13), window, DecodeResult::BadField},
      {"negative first frame", changed(inputs, 11, 0x80), window, DecodeResult::BadField},
      {"negative ack", changed(inputs, 7, 0xFF), window, DecodeResult::BadField},
      {"margin of 16 s", changed(inputs, 16, 0x01), window, DecodeResult::BadField},
      {"margin of -2^31 us", changed(changed(inputs, 16, 0x80), 13, 0), window,
       DecodeResult::BadField},
      {"a zero step written out", oneFrame({0x04, 0x00}), window, DecodeResult::BadField},
      {"a step in too many bytes", oneFrame({0x04, 0x82, 0x00}), window, DecodeResult::BadField},
      {"a step of 65 bits",
       oneFrame({0x04, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x02}), window,
       DecodeResult::BadField},
      {"a key code of 33 bits", oneFrame({0x0E, 1, 0x80, 0x80, 0x80, 0x80, 0x10}), window,
       DecodeResult::BadField},
      {"a well-made frame", oneFrame({0x04, 0x02}), window, DecodeResult::Ok},
      {"frames beyond the window", inputs, FrameWindow{90, 101, 0, 10},
       DecodeResult::FrameOutsideWindow},
      {"frames before the window", inputs, FrameWindow{101, 200, 0, 10},
       DecodeResult::FrameOutsideWindow},
      {"forged frame 2^24", changed(inputs, 11, 1), window, DecodeResult::FrameOutsideWindow},
      {"ack beyond what was sent", inputs, FrameWindow{90, 110, 0, 6},
       DecodeResult::FrameOutsideWindow},
      {"digest beyond the window", digest, FrameWindow{0, 119, 0, 0},
       DecodeResult::FrameOutsideWindow},
      {"input delay 0", changed(acceptBytes, 4, 0), window, DecodeResult::BadField},
      {"input delay 31", changed(acceptBytes, 4, 31), window, DecodeResult::BadField},
  };
  for (const HostileCase& c : cases) {
    Packet packet;
    EXPECT_EQ(decodePacket(c.bytes, c.window, packet), c.result) << c.what;
  }
  Packet packet;
  EXPECT_EQ(decodePacket(inputs, window, packet), DecodeResult::Ok) << "the unchanged packet";
}

// A joiner of another version (older or newer) must still get its round trip measured and
// its hello refused: the ping and pong, the refusal and the version of a hello read alike in
// every version, whatever the hello carries after it.
TEST(Packet, TheHandshakeOfAnotherVersionStillDecodes) {
  const std::vector<uint8_t> ping = {'T', 'N', 2, 4, 1, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0};
  const std::vector<uint8_t> pong = changed(changed(ping, 2, 200), 3, 5);
  const std::vector<uint8_t> refuse = {'T', 'N', 3, 3, 1};
  const std::vector<uint8_t> olderHello = {'T', 'N', 3, 1, 0x10, 0x27, 0, 0};
  const std::vector<uint8_t> newerHello = {'T', 'N', 9, 1, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    PacketKind kind;
    uint8_t version;
  };
  const Case cases[] = {
      {"a version 2 ping", ping, PacketKind::Ping, 2},
      {"a version 200 pong", pong, PacketKind::Pong, 200},
      {"a version 3 refusal", refuse, PacketKind::Refuse, 3},
      {"a version 3 hello", olderHello, PacketKind::Hello, 3},
      {"a longer version 9 hello", newerHello, PacketKind::Hello, 9},
  };
  for (const Case& c : cases) {
    Packet back;
    ASSERT_EQ(decodePacket(c.bytes, anyFrame, back), DecodeResult::Ok) << c.what;
    EXPECT_EQ(back.kind, c.kind) << c.what;
    EXPECT_EQ(back.version, c.version) << c.what;
  }
  Packet back;
  ASSERT_EQ(decodePacket(ping, anyFrame, back), DecodeResult::Ok);
  EXPECT_EQ(back.sequence, 1u);
  EXPECT_EQ(back.stamp, 9);
  EXPECT_EQ(decodePacket(grown(ping), anyFrame, back), DecodeResult::WrongSize)
      << "a ping's layout is the same in every version";
  EXPECT_EQ(decodePacket(cut(olderHello, 3), anyFrame, back), DecodeResult::WrongSize)
      << "no version to read";
}

}  // namespace
