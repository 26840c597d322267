#include "netplay/enet_link.h"

#include <enet/enet.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <span>

namespace {

constexpr size_t peerSlots = 2;  // the opponent, and one to refuse others through
constexpr size_t channelCount = 2;
constexpr uint8_t unreliableChannel = 0;
constexpr uint8_t reliableChannel = 1;
// ENet's time-outs: far beyond the lockstep's own, so that loss never makes ENet drop us.
constexpr uint32_t enetTimeoutLimit = 4096;
constexpr uint32_t enetTimeoutMinimumMs = 60000;
constexpr uint32_t enetTimeoutMaximumMs = 120000;
constexpr int32_t pingCount = 5;
constexpr int64_t pingSpacingNs = 20 * nsPerMs;
constexpr uint32_t refusedData = 2;  // the disconnect's data when a joiner is refused
// A refused joiner holds one of the host's two places until its disconnection is done; one
// that has gone (most leave as soon as they read the refusal) is given up this soon, so that
// the next joiner finds a place.
constexpr uint32_t refusedTimeoutLimit = 2;
constexpr uint32_t refusedTimeoutMinimumMs = 500;
constexpr uint32_t refusedTimeoutMaximumMs = 2000;

int32_t enetUsers = 0;

bool startEnet() {
  if (enetUsers == 0 && enet_initialize() != 0) {
    return false;
  }
  ++enetUsers;
  return true;
}

void stopEnet() {
  if (enetUsers > 0 && --enetUsers == 0) {
    enet_deinitialize();
  }
}

void sendBytes(ENetPeer* peer, std::span<const uint8_t> bytes, bool reliable) {
  const uint32_t flags = reliable ? ENET_PACKET_FLAG_RELIABLE : ENET_PACKET_FLAG_UNSEQUENCED;
  ENetPacket* packet = enet_packet_create(bytes.data(), bytes.size(), flags);
  if (packet != nullptr &&
      enet_peer_send(peer, reliable ? reliableChannel : unreliableChannel, packet) != 0) {
    enet_packet_destroy(packet);
  }
}

void sendPacket(ENetPeer* peer, const Packet& packet, bool reliable) {
  std::array<uint8_t, maxPacketBytes> bytes{};
  const size_t size = encodePacket(packet, bytes);
  if (size > 0) {
    sendBytes(peer, std::span(bytes).first(size), reliable);
  }
}

void refuse(ENetPeer* peer, RefuseReason reason) {
  Packet packet;
  packet.kind = PacketKind::Refuse;
  packet.reason = static_cast<uint8_t>(reason);
  sendPacket(peer, packet, true);
  enet_peer_timeout(peer, refusedTimeoutLimit, refusedTimeoutMinimumMs, refusedTimeoutMaximumMs);
  enet_peer_disconnect_later(peer, refusedData);
}

// Raises the time-outs, and keeps ENet from throttling: it would drop our unreliable inputs
// itself when it sees loss, on top of the loss of the link.
void configurePeer(ENetPeer* peer) {
  enet_peer_timeout(peer, enetTimeoutLimit, enetTimeoutMinimumMs, enetTimeoutMaximumMs);
  enet_peer_throttle_configure(peer, ENET_PEER_PACKET_THROTTLE_INTERVAL,
                               ENET_PEER_PACKET_THROTTLE_SCALE, 0);
}

// Decodes a handshake packet (no frame numbers in it).
bool decodeHandshake(const ENetEvent& event, Packet& packet) {
  const std::span<const uint8_t> bytes(event.packet->data, event.packet->dataLength);
  return decodePacket(bytes, FrameWindow{}, packet) == DecodeResult::Ok;
}

int32_t msUntil(int64_t deadlineNs) {
  const int64_t left = std::max<int64_t>(0, deadlineNs - linkClockNs());
  return static_cast<int32_t>(std::min<int64_t>(left / nsPerMs + 1, 50));
}

// The joiner starts its frames when the settings reach it, half a round trip after they
// left; the host starts as late, so that both sides' frames fall together from the first.
void waitHalfRoundTrip(NetLink& link) {
  const int64_t deadline = linkClockNs() + std::min(link.roundTripNs, 2'000 * nsPerMs) / 2;
  ENetEvent event;
  while (linkClockNs() < deadline &&
         enet_host_service(link.host, &event, static_cast<uint32_t>(msUntil(deadline) - 1)) >= 0) {
    if (event.type == ENET_EVENT_TYPE_CONNECT && event.peer != link.peer) {
      ++link.refusedJoiners;
      refuse(event.peer, RefuseReason::Busy);
    } else if (event.type == ENET_EVENT_TYPE_RECEIVE) {
      enet_packet_destroy(event.packet);
    }
  }
}

// The host's answer to one handshake packet of its candidate; Ok once it has accepted, Refused
// (with the reason in `problem`) when it turned the candidate away.
LinkResult answerCandidate(NetLink& link, const Packet& packet, GameSettings& settings) {
  if (packet.kind == PacketKind::Ping) {
    Packet pong = packet;
    pong.kind = PacketKind::Pong;
    sendPacket(link.peer, pong, false);
    return LinkResult::TimedOut;
  }
  if (packet.kind != PacketKind::Hello) {
    return LinkResult::TimedOut;
  }
  const bool otherVersion = packet.version != netplayVersion;
  if (otherVersion || packet.program != link.program) {
    refuse(link.peer, otherVersion ? RefuseReason::Version : RefuseReason::OtherProgram);
    link.peer = nullptr;
    link.problem = otherVersion ? "turned away a player who runs another version"
                                : "turned away a player who runs the other program";
    return LinkResult::Refused;
  }
  link.roundTripNs = int64_t{packet.roundTripUs} * 1000;
  settings.inputDelay = inputDelayForRoundTrip(link.roundTripNs);
  Packet accept;
  accept.kind = PacketKind::Accept;
  accept.settings = settings;
  sendPacket(link.peer, accept, true);
  enet_host_flush(link.host);
  waitHalfRoundTrip(link);
  return LinkResult::Ok;
}

// A connection or a departure on the host's side; others than the opponent are refused.
void hostConnectionEvent(NetLink& link, const ENetEvent& event) {
  if (event.type == ENET_EVENT_TYPE_CONNECT) {
    if (link.peer == nullptr) {
      link.peer = event.peer;
      configurePeer(event.peer);
    } else if (event.peer != link.peer) {
      ++link.refusedJoiners;
      refuse(event.peer, RefuseReason::Busy);
    }
  } else if (event.type == ENET_EVENT_TYPE_DISCONNECT && event.peer == link.peer) {
    link.peer = nullptr;
  }
}

}  // namespace

int64_t linkClockNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

LinkResult openHostLink(NetLink& link, const char* address, uint16_t port, uint8_t program) {
  link = NetLink{};
  link.role = NetRole::Host;
  link.program = program;
  if (!startEnet()) {
    link.problem = "the network library did not start";
    return LinkResult::Failed;
  }
  ENetAddress bind{};
  bind.host = ENET_HOST_ANY;
  bind.port = port;
  if (address != nullptr && enet_address_set_host_ip(&bind, address) != 0) {
    link.problem = std::string("not an address: ") + address;
    stopEnet();
    return LinkResult::Failed;
  }
  link.host = enet_host_create(&bind, peerSlots, channelCount, 0, 0);
  if (link.host == nullptr) {
    link.problem = "cannot listen on port " + std::to_string(port);
    stopEnet();
    return LinkResult::Failed;
  }
  return LinkResult::Ok;
}

LinkResult acceptJoiner(NetLink& link, GameSettings& settings, int64_t timeoutNs) {
  const int64_t deadline = linkClockNs() + timeoutNs;
  ENetEvent event;
  while (linkClockNs() < deadline) {
    if (enet_host_service(link.host, &event, static_cast<uint32_t>(msUntil(deadline))) <= 0) {
      continue;
    }
    if (event.type != ENET_EVENT_TYPE_RECEIVE) {
      hostConnectionEvent(link, event);
      continue;
    }
    Packet packet;
    const bool fromCandidate = event.peer == link.peer && decodeHandshake(event, packet);
    enet_packet_destroy(event.packet);
    const LinkResult answer =
        fromCandidate ? answerCandidate(link, packet, settings) : LinkResult::TimedOut;
    if (answer != LinkResult::TimedOut) {
      return answer;
    }
  }
  link.problem = "no one joined in time";
  return LinkResult::TimedOut;
}

namespace {

bool waitForConnect(NetLink& link, int64_t deadline) {
  ENetEvent event;
  while (linkClockNs() < deadline) {
    if (enet_host_service(link.host, &event, static_cast<uint32_t>(msUntil(deadline))) <= 0) {
      continue;
    }
    if (event.type == ENET_EVENT_TYPE_CONNECT) {
      return true;
    }
    if (event.type == ENET_EVENT_TYPE_DISCONNECT) {
      return false;
    }
    if (event.type == ENET_EVENT_TYPE_RECEIVE) {
      enet_packet_destroy(event.packet);
    }
  }
  return false;
}

constexpr int64_t refusedTrip = -2;

// Pings the host a few times; the median round trip of the answers, -1 without any, or
// refusedTrip when the host refused us (a game is already on).
int64_t measureRoundTrip(NetLink& link, int64_t deadline) {
  std::array<int64_t, pingCount> trips{};
  int32_t answers = 0;
  int32_t sent = 0;
  int64_t nextPing = linkClockNs();
  ENetEvent event;
  while (answers < pingCount && linkClockNs() < deadline) {
    if (linkClockNs() >= nextPing) {
      Packet ping;
      ping.kind = PacketKind::Ping;
      ping.sequence = static_cast<uint32_t>(sent++);
      ping.stamp = linkClockNs();
      sendPacket(link.peer, ping, false);
      nextPing += pingSpacingNs;
    }
    if (enet_host_service(link.host, &event, 2) <= 0) {
      continue;
    }
    if (event.type == ENET_EVENT_TYPE_DISCONNECT) {
      link.peer = nullptr;
      return refusedTrip;
    }
    if (event.type != ENET_EVENT_TYPE_RECEIVE) {
      continue;
    }
    Packet pong;
    const bool ours = decodeHandshake(event, pong);
    enet_packet_destroy(event.packet);
    if (ours && pong.kind == PacketKind::Refuse) {
      return refusedTrip;
    }
    if (ours && pong.kind == PacketKind::Pong && static_cast<int32_t>(pong.sequence) < sent) {
      trips[static_cast<size_t>(answers++)] = linkClockNs() - pong.stamp;
    }
  }
  if (answers == 0) {
    return -1;
  }
  std::sort(trips.begin(), trips.begin() + answers);
  return trips[static_cast<size_t>(answers / 2)];
}

}  // namespace

LinkResult openJoinLink(NetLink& link, const char* hostName, uint16_t port, uint8_t program,
                        int64_t timeoutNs) {
  link = NetLink{};
  link.role = NetRole::Joiner;
  link.program = program;
  if (!startEnet()) {
    link.problem = "the network library did not start";
    return LinkResult::Failed;
  }
  link.host = enet_host_create(nullptr, 1, channelCount, 0, 0);
  ENetAddress address{};
  address.port = port;
  if (link.host == nullptr || enet_address_set_host(&address, hostName) != 0) {
    link.problem = std::string("cannot reach ") + hostName;
    return LinkResult::Failed;
  }
  const int64_t deadline = linkClockNs() + timeoutNs;
  link.peer = enet_host_connect(link.host, &address, channelCount, 0);
  if (link.peer == nullptr || !waitForConnect(link, deadline)) {
    link.problem = std::string("no game at ") + hostName + ":" + std::to_string(port);
    return LinkResult::TimedOut;
  }
  configurePeer(link.peer);
  link.roundTripNs = measureRoundTrip(link, deadline);
  if (link.roundTripNs == refusedTrip) {
    link.problem = "the host refused: a game is already on";
    return LinkResult::Refused;
  }
  if (link.roundTripNs < 0) {
    link.problem = "the host did not answer";
    return LinkResult::TimedOut;
  }
  return LinkResult::Ok;
}

namespace {

const char* refusalText(RefuseReason reason) {
  switch (reason) {
    case RefuseReason::Version:
      return "the host runs another version";
    case RefuseReason::OtherProgram:
      return "the host runs the other program";
    case RefuseReason::Busy:
      break;
  }
  return "the host refused: a game is already on";
}

}  // namespace

LinkResult joinGame(NetLink& link, GameSettings& settings, int64_t timeoutNs) {
  Packet hello;
  hello.kind = PacketKind::Hello;
  hello.roundTripUs = static_cast<uint32_t>(std::min<int64_t>(link.roundTripNs / 1000, 1 << 30));
  hello.program = link.program;
  sendPacket(link.peer, hello, true);
  const int64_t deadline = linkClockNs() + timeoutNs;
  ENetEvent event;
  while (linkClockNs() < deadline) {
    if (enet_host_service(link.host, &event, static_cast<uint32_t>(msUntil(deadline))) <= 0) {
      continue;
    }
    if (event.type == ENET_EVENT_TYPE_DISCONNECT) {
      link.peer = nullptr;
      link.problem = event.data == refusedData ? "the host refused: a game is already on"
                                               : "the host went away";
      return LinkResult::Refused;
    }
    if (event.type != ENET_EVENT_TYPE_RECEIVE) {
      continue;
    }
    Packet packet;
    const bool ours = decodeHandshake(event, packet);
    enet_packet_destroy(event.packet);
    if (ours && packet.kind == PacketKind::Accept) {
      settings = packet.settings;
      return LinkResult::Ok;
    }
    if (ours && packet.kind == PacketKind::Refuse) {
      link.problem = refusalText(static_cast<RefuseReason>(packet.reason));
      return LinkResult::Refused;
    }
  }
  link.problem = "the host did not answer the hello";
  return LinkResult::TimedOut;
}

namespace {

// Services the link for up to waitMs, until the peer's disconnection is done.
void awaitDisconnection(NetLink& link, int32_t waitMs) {
  const int64_t deadline = linkClockNs() + int64_t{waitMs} * nsPerMs;
  ENetEvent event;
  while (linkClockNs() < deadline &&
         enet_host_service(link.host, &event, static_cast<uint32_t>(msUntil(deadline))) >= 0) {
    if (event.type == ENET_EVENT_TYPE_RECEIVE) {
      enet_packet_destroy(event.packet);
    } else if (event.type == ENET_EVENT_TYPE_DISCONNECT) {
      break;
    }
  }
}

void sendOutgoing(NetLink& link, Lockstep& lockstep) {
  if (link.peer != nullptr) {
    for (const OutgoingPacket& out : lockstep.outgoing) {
      sendBytes(link.peer, std::span(out.bytes).first(out.size), out.reliable);
    }
  }
  lockstep.outgoing.clear();
}

void handleEvent(NetLink& link, Lockstep& lockstep, const ENetEvent& event) {
  if (event.type == ENET_EVENT_TYPE_RECEIVE) {
    if (event.peer == link.peer) {
      receiveDatagram(lockstep, std::span(event.packet->data, event.packet->dataLength),
                      linkClockNs());
    }
    enet_packet_destroy(event.packet);
    return;
  }
  const bool opponentLeft = event.type == ENET_EVENT_TYPE_DISCONNECT && event.peer == link.peer;
  if (link.role == NetRole::Host) {
    hostConnectionEvent(link, event);
  } else if (opponentLeft) {
    link.peer = nullptr;
  }
  if (opponentLeft) {
    losePeer(lockstep);
  }
}

}  // namespace

void pumpLink(NetLink& link, Lockstep& lockstep, int32_t waitMs) {
  sendOutgoing(link, lockstep);
  ENetEvent event;
  int32_t wait = std::max(0, waitMs);
  while (enet_host_service(link.host, &event, static_cast<uint32_t>(wait)) > 0) {
    handleEvent(link, lockstep, event);
    wait = 0;
  }
  serviceLockstep(lockstep, linkClockNs());
  sendOutgoing(link, lockstep);
  enet_host_flush(link.host);
}

void waitForDatagram(const NetLink& link, int32_t waitMs) {
  if (link.host == nullptr) {
    return;
  }
  enet_uint32 condition = ENET_SOCKET_WAIT_RECEIVE;
  (void)enet_socket_wait(link.host->socket, &condition, static_cast<uint32_t>(std::max(0, waitMs)));
}

void closeLink(NetLink& link, Lockstep* lockstep, int32_t waitMs) {
  if (link.host == nullptr) {
    return;
  }
  if (lockstep != nullptr) {
    sendOutgoing(link, *lockstep);
  }
  if (link.peer != nullptr) {
    enet_host_flush(link.host);
    if (waitMs == 0) {
      // Nothing is serviced any more: the disconnection goes out now, so that the peer's
      // place is free at once rather than after its time-out.
      enet_peer_disconnect_now(link.peer, 0);
    } else {
      enet_peer_disconnect_later(link.peer, 0);
      awaitDisconnection(link, waitMs);
    }
  }
  enet_host_destroy(link.host);
  link.host = nullptr;
  link.peer = nullptr;
  stopEnet();
}
