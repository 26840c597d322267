// The handshake both links speak, with a link in memory: what the host answers to pings and
// hellos, and how the joiner measures its round trip, says hello and reads the host's answer.

#include "netplay/handshake.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr uint8_t tablo2Program = 2;
constexpr uint8_t tabloProgram = 1;

struct Sent {
  Packet packet;
  bool reliable = false;
};

// What the handshake sent, decoded again as the other side reads it.
std::vector<Sent> sent;
int32_t admitted = 0;
size_t sentWhenAdmitted = 0;

void keepSent(std::span<const uint8_t> bytes, bool reliable) {
  Sent out;
  out.reliable = reliable;
  ASSERT_TRUE(decodeHandshake(bytes, out.packet));
  sent.push_back(out);
}

void noteAdmitted() {
  ++admitted;
  sentWhenAdmitted = sent.size();
}

class Handshake : public ::testing::Test {
 protected:
  void SetUp() override {
    sent.clear();
    admitted = 0;
    sentWhenAdmitted = 0;
    host.program = tablo2Program;
    host.send = keepSent;
    host.admit = noteAdmitted;
    join.program = tablo2Program;
    join.send = keepSent;
  }

  HostHandshake host;
  JoinerHandshake join;
  GameSettings settings;
  std::string problem;
};

Packet hello(uint8_t version, uint8_t program, uint32_t roundTripUs) {
  Packet packet;
  packet.kind = PacketKind::Hello;
  packet.version = version;
  packet.program = program;
  packet.roundTripUs = roundTripUs;
  return packet;
}

Packet pongFor(const Packet& ping) {
  Packet pong = ping;
  pong.kind = PacketKind::Pong;
  return pong;
}

TEST_F(Handshake, HostGivesEachPingItsPongUnreliably) {
  Packet ping;
  ping.kind = PacketKind::Ping;
  ping.sequence = 7;
  ping.stamp = 123'456'789;
  EXPECT_EQ(answerJoiner(host, ping, settings, problem), LinkResult::Waiting);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].packet.kind, PacketKind::Pong);
  EXPECT_EQ(sent[0].packet.sequence, 7u);
  EXPECT_EQ(sent[0].packet.stamp, 123'456'789);
  EXPECT_FALSE(sent[0].reliable);
  EXPECT_EQ(admitted, 0);
}

TEST_F(Handshake, HostAnswersHellosByVersionAndProgram) {
  struct Case {
    uint8_t version;
    uint8_t program;
    LinkResult result;
    PacketKind answer;
    RefuseReason reason;
    const char* problem;
  };
  const Case cases[] = {
      {netplayVersion, tablo2Program, LinkResult::Ok, PacketKind::Accept, RefuseReason::Busy, ""},
      {netplayVersion, tabloProgram, LinkResult::Refused, PacketKind::Refuse,
       RefuseReason::OtherProgram, "turned away a player who runs the other program"},
      {netplayVersion + 1, tablo2Program, LinkResult::Refused, PacketKind::Refuse,
       RefuseReason::Version, "turned away a player who runs another version"},
      // Another version is refused for its version even when its program differs too.
      {netplayVersion - 1, tabloProgram, LinkResult::Refused, PacketKind::Refuse,
       RefuseReason::Version, "turned away a player who runs another version"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "version " << int{c.version} << " program " << int{c.program});
    SetUp();
    problem.clear();
    EXPECT_EQ(answerJoiner(host, hello(c.version, c.program, 30'000), settings, problem), c.result);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].packet.kind, c.answer);
    EXPECT_TRUE(sent[0].reliable);
    EXPECT_EQ(problem, c.problem);
    EXPECT_EQ(admitted, c.result == LinkResult::Ok ? 1 : 0);
    if (c.answer == PacketKind::Refuse) {
      EXPECT_EQ(sent[0].packet.reason, static_cast<uint8_t>(c.reason));
    }
  }
}

TEST_F(Handshake, HostAcceptsWithTheDelayForTheJoinersRoundTrip) {
  settings.startTicks = 987'654;
  ASSERT_EQ(answerJoiner(host, hello(netplayVersion, tablo2Program, 100'000), settings, problem),
            LinkResult::Ok);
  EXPECT_EQ(host.roundTripNs, 100 * nsPerMs);
  EXPECT_EQ(settings.inputDelay, inputDelayForRoundTrip(100 * nsPerMs));
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].packet.settings, settings);
  // The link makes the joiner its opponent before the accept leaves.
  EXPECT_EQ(admitted, 1);
  EXPECT_EQ(sentWhenAdmitted, 0u);
}

TEST_F(Handshake, HostLetsOtherPacketsPass) {
  for (PacketKind kind :
       {PacketKind::Pong, PacketKind::Accept, PacketKind::Refuse, PacketKind::Bye}) {
    Packet packet;
    packet.kind = kind;
    EXPECT_EQ(answerJoiner(host, packet, settings, problem), LinkResult::Waiting);
  }
  EXPECT_TRUE(sent.empty());
  EXPECT_EQ(admitted, 0);
}

TEST_F(Handshake, JoinerPingsOnScheduleThenSaysHelloWithTheHighestRoundTrip) {
  const int64_t start = 1'000 * nsPerMs;
  startPinging(join, start);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(join.phase, JoinPhase::Pinging);
  // Not before its time: the next ping waits for the spacing.
  sayHelloWhenMeasured(join, start + pingSpacingNs - 1);
  EXPECT_EQ(sent.size(), 1u);
  EXPECT_EQ(joinerWakeNs(join, start + pingWindowNs), start + pingSpacingNs);
  EXPECT_EQ(joinerWakeNs(join, start + 1), start + 1);
  for (int32_t i = 1; i < pingCount; ++i) {
    sayHelloWhenMeasured(join, start + i * pingSpacingNs);
  }
  ASSERT_EQ(sent.size(), static_cast<size_t>(pingCount));
  for (int32_t i = 0; i < pingCount; ++i) {
    EXPECT_EQ(sent[static_cast<size_t>(i)].packet.kind, PacketKind::Ping);
    EXPECT_EQ(sent[static_cast<size_t>(i)].packet.sequence, static_cast<uint32_t>(i));
    EXPECT_FALSE(sent[static_cast<size_t>(i)].reliable);
  }
  // The answers come back, the slowest in the middle; within the window the hello waits for
  // all of them.
  const std::vector<Sent> pings = sent;
  const int64_t later = start + pingCount * pingSpacingNs;
  ASSERT_LT(later, start + pingWindowNs);
  for (int32_t i = 0; i < pingCount; ++i) {
    sayHelloWhenMeasured(join, later);
    EXPECT_EQ(sent.size(), static_cast<size_t>(pingCount)) << "a hello after " << i << " answers";
    const int64_t tripNs = (i == 5 ? 41 : 20 + i) * nsPerMs;
    const Packet& ping = pings[static_cast<size_t>(i)].packet;
    EXPECT_EQ(readHostPacket(join, pongFor(ping), ping.stamp + tripNs, settings, problem),
              LinkResult::Waiting);
  }
  sayHelloWhenMeasured(join, later);
  ASSERT_EQ(sent.size(), static_cast<size_t>(pingCount + 1));
  const Sent& said = sent.back();
  EXPECT_EQ(said.packet.kind, PacketKind::Hello);
  EXPECT_TRUE(said.reliable);
  EXPECT_EQ(said.packet.roundTripUs, 41'000u);
  EXPECT_EQ(said.packet.program, tablo2Program);
  EXPECT_EQ(join.phase, JoinPhase::Saying);
  // Said once: no more pings nor hellos, and the wait is the caller's slice.
  sayHelloWhenMeasured(join, later + pingWindowNs);
  EXPECT_EQ(sent.size(), static_cast<size_t>(pingCount + 1));
  EXPECT_EQ(joinerWakeNs(join, later + 5), later + 5);
}

TEST_F(Handshake, JoinerSaysHelloAfterTheWindowWithTheAnswersThatCame) {
  const int64_t start = 0;
  startPinging(join, start);
  const Packet first = sent[0].packet;
  // An answer to a ping never sent is no measurement.
  Packet stray = pongFor(first);
  stray.sequence = 5;
  readHostPacket(join, stray, first.stamp + 900 * nsPerMs, settings, problem);
  EXPECT_EQ(join.answers, 0);
  // Without an answer the window's end brings no hello.
  sayHelloWhenMeasured(join, start + pingWindowNs);
  EXPECT_EQ(join.phase, JoinPhase::Pinging);
  readHostPacket(join, pongFor(first), first.stamp + 70 * nsPerMs, settings, problem);
  EXPECT_EQ(join.answers, 1);
  sayHelloWhenMeasured(join, start + pingWindowNs + 1);
  EXPECT_EQ(join.phase, JoinPhase::Saying);
  EXPECT_EQ(sent.back().packet.kind, PacketKind::Hello);
  EXPECT_EQ(sent.back().packet.roundTripUs, 70'000u);
}

TEST_F(Handshake, JoinerTakesTheAcceptOnlyAfterItsHello) {
  Packet accept;
  accept.kind = PacketKind::Accept;
  accept.settings.inputDelay = 4;
  accept.settings.startTicks = 55;
  startPinging(join, 0);
  EXPECT_EQ(readHostPacket(join, accept, 0, settings, problem), LinkResult::Waiting);
  EXPECT_EQ(settings, GameSettings{});
  const Packet ping = sent[0].packet;
  readHostPacket(join, pongFor(ping), ping.stamp + 10 * nsPerMs, settings, problem);
  sayHelloWhenMeasured(join, pingWindowNs);
  ASSERT_EQ(join.phase, JoinPhase::Saying);
  EXPECT_EQ(readHostPacket(join, accept, 0, settings, problem), LinkResult::Ok);
  EXPECT_EQ(settings, accept.settings);
  EXPECT_EQ(join.phase, JoinPhase::In);
}

TEST_F(Handshake, JoinerReadsEachRefusalInTheHostsWords) {
  for (RefuseReason reason :
       {RefuseReason::Version, RefuseReason::Busy, RefuseReason::OtherProgram}) {
    JoinerHandshake fresh = join;
    problem.clear();
    EXPECT_EQ(readHostPacket(fresh, refusalPacket(reason), 0, settings, problem),
              LinkResult::Refused);
    EXPECT_EQ(problem, refusalText(reason));
  }
}

TEST(JoinTimedOut, SaysHowFarTheJoinerCame) {
  EXPECT_EQ(joinTimedOutProblem(JoinPhase::Connecting, "no game at here:1"), "no game at here:1");
  EXPECT_EQ(joinTimedOutProblem(JoinPhase::Pinging, "x"), "the host did not answer");
  EXPECT_EQ(joinTimedOutProblem(JoinPhase::Saying, "x"), "the host did not answer the hello");
}

TEST(StartWait, IsHalfTheRoundTripUpToALimit) {
  EXPECT_EQ(startWaitNs(0), 0);
  EXPECT_EQ(startWaitNs(60 * nsPerMs), 30 * nsPerMs);
  EXPECT_EQ(startWaitNs(longestStartRoundTripNs), longestStartRoundTripNs / 2);
  EXPECT_EQ(startWaitNs(10 * longestStartRoundTripNs), longestStartRoundTripNs / 2);
}

}  // namespace
