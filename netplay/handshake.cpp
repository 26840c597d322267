#include "netplay/handshake.h"

#include <algorithm>

void sendHandshakePacket(const Packet& packet, bool reliable, SendBytes send) {
  std::array<uint8_t, maxPacketBytes> bytes{};
  const size_t size = encodePacket(packet, bytes);
  if (size > 0) {
    send(std::span(bytes).first(size), reliable);
  }
}

bool decodeHandshake(std::span<const uint8_t> bytes, Packet& packet) {
  return decodePacket(bytes, FrameWindow{}, packet) == DecodeResult::Ok;
}

Packet refusalPacket(RefuseReason reason) {
  Packet packet;
  packet.kind = PacketKind::Refuse;
  packet.reason = static_cast<uint8_t>(reason);
  return packet;
}

int32_t waitMsUntil(int64_t deadlineNs) {
  const int64_t left = std::max<int64_t>(0, deadlineNs - linkClockNs());
  return static_cast<int32_t>(std::min<int64_t>(left / nsPerMs + 1, longestLinkWaitMs));
}

int64_t startWaitNs(int64_t roundTripNs) {
  return std::min(roundTripNs, longestStartRoundTripNs) / 2;
}

// --- The host's side ---------------------------------------------------------------------

LinkResult answerJoiner(HostHandshake& host, const Packet& packet, GameSettings& settings,
                        std::string& problem) {
  if (packet.kind == PacketKind::Ping) {
    Packet pong = packet;
    pong.kind = PacketKind::Pong;
    sendHandshakePacket(pong, false, host.send);
    return LinkResult::Waiting;
  }
  if (packet.kind != PacketKind::Hello) {
    return LinkResult::Waiting;
  }
  const bool otherVersion = packet.version != netplayVersion;
  if (otherVersion || packet.program != host.program) {
    sendHandshakePacket(
        refusalPacket(otherVersion ? RefuseReason::Version : RefuseReason::OtherProgram), true,
        host.send);
    problem = otherVersion ? "turned away a player who runs another version"
                           : "turned away a player who runs the other program";
    return LinkResult::Refused;
  }
  if (host.admit != nullptr) {
    host.admit();
  }
  host.roundTripNs = int64_t{packet.roundTripUs} * 1000;
  settings.inputDelay = inputDelayForRoundTrip(host.roundTripNs);
  Packet accept;
  accept.kind = PacketKind::Accept;
  accept.settings = settings;
  sendHandshakePacket(accept, true, host.send);
  return LinkResult::Ok;
}

// --- The joiner's side -------------------------------------------------------------------

namespace {

void sendPing(JoinerHandshake& join) {
  Packet ping;
  ping.kind = PacketKind::Ping;
  ping.sequence = static_cast<uint32_t>(join.pingsSent++);
  ping.stamp = linkClockNs();
  sendHandshakePacket(ping, false, join.send);
}

int64_t nextPingNs(const JoinerHandshake& join) {
  return join.pingStartNs + join.pingsSent * pingSpacingNs;
}

}  // namespace

void startPinging(JoinerHandshake& join, int64_t nowNs) {
  join.phase = JoinPhase::Pinging;
  join.pingStartNs = nowNs;
  sendPing(join);
}

void sayHelloWhenMeasured(JoinerHandshake& join, int64_t nowNs) {
  if (join.phase != JoinPhase::Pinging) {
    return;
  }
  if (join.pingsSent < pingCount && nowNs >= nextPingNs(join)) {
    sendPing(join);
  }
  const bool measured =
      join.answers == pingCount || (join.answers > 0 && nowNs >= join.pingStartNs + pingWindowNs);
  if (!measured) {
    return;
  }
  join.roundTripNs = *std::max_element(join.trips.begin(), join.trips.begin() + join.answers);
  Packet hello;
  hello.kind = PacketKind::Hello;
  hello.roundTripUs = static_cast<uint32_t>(std::min<int64_t>(join.roundTripNs / 1000, 1 << 30));
  hello.program = join.program;
  sendHandshakePacket(hello, true, join.send);
  join.phase = JoinPhase::Saying;
}

int64_t joinerWakeNs(const JoinerHandshake& join, int64_t sliceEndNs) {
  return join.phase == JoinPhase::Pinging ? std::min(sliceEndNs, nextPingNs(join)) : sliceEndNs;
}

LinkResult readHostPacket(JoinerHandshake& join, const Packet& packet, int64_t atNs,
                          GameSettings& settings, std::string& problem) {
  if (packet.kind == PacketKind::Refuse) {
    problem = refusalText(static_cast<RefuseReason>(packet.reason));
    return LinkResult::Refused;
  }
  if (packet.kind == PacketKind::Pong && join.phase == JoinPhase::Pinging &&
      static_cast<int32_t>(packet.sequence) < join.pingsSent && join.answers < pingCount) {
    join.trips[static_cast<size_t>(join.answers++)] = atNs - packet.stamp;
  }
  if (packet.kind == PacketKind::Accept && join.phase == JoinPhase::Saying) {
    settings = packet.settings;
    join.phase = JoinPhase::In;
    return LinkResult::Ok;
  }
  return LinkResult::Waiting;
}

std::string joinTimedOutProblem(JoinPhase phase, const std::string& unreached) {
  switch (phase) {
    case JoinPhase::Connecting:
      return unreached;
    case JoinPhase::Pinging:
      return "the host did not answer";
    case JoinPhase::Saying:
    case JoinPhase::In:
      break;
  }
  return "the host did not answer the hello";
}
