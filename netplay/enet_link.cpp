#include "netplay/enet_link.h"

#include <enet/enet.h>

#include <algorithm>
#include <array>
#include <span>
#include <vector>

// One program makes one link, so the link is this file's own state, as the record of calls
// the runtime holds has no state of its own.

namespace {

constexpr size_t channelCount = 2;
constexpr uint8_t unreliableChannel = 0;
constexpr uint8_t reliableChannel = 1;
// ENet's time-outs for the opponent: far beyond the lockstep's own, so that loss never makes
// ENet drop it.
constexpr uint32_t enetTimeoutLimit = 4096;
constexpr uint32_t enetTimeoutMinimumMs = 60000;
constexpr uint32_t enetTimeoutMaximumMs = 120000;
// The joiner's pings before its hello: the highest of their round trips sets the delay, so
// that the delay covers the link's jitter too.
constexpr int32_t pingCount = 12;
constexpr int64_t pingSpacingNs = 15 * nsPerMs;
// The pings' answers are awaited this long at most; then the hello goes with those that came.
constexpr int64_t pingWindowNs = 800 * nsPerMs;
constexpr uint32_t refusedData = 2;  // the disconnect's data when a joiner is refused
// A refused joiner's place is given up once its disconnection is done; one that has gone
// (most leave as soon as they read the refusal) is given up this soon.
constexpr uint32_t refusedTimeoutLimit = 2;
constexpr uint32_t refusedTimeoutMinimumMs = 500;
constexpr uint32_t refusedTimeoutMaximumMs = 2000;
constexpr int32_t longestServiceWaitMs = 50;

enum class JoinPhase : int32_t { Connecting, Pinging, Saying, In };

struct Link {
  ENetHost* host = nullptr;
  ENetPeer* peer = nullptr;  // the opponent (the joiner: the host from the first connect on)
  NetRole role = NetRole::Host;
  uint8_t program = 0;
  std::string where;  // the joiner's HOST:PORT, for its messages
  // Host: when each place was first seen taken, or -1 while it is free.
  std::vector<int64_t> takenSince;
  // Joiner.
  JoinPhase phase = JoinPhase::Connecting;
  int64_t deadlineNs = 0;
  int64_t pingStartNs = 0;
  int32_t pingsSent = 0;
  std::array<int64_t, pingCount> trips{};
  int32_t answers = 0;
  int64_t roundTripNs = 0;  // the joiner's measurement: the highest of its pings
};

Link theLink;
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

int32_t msUntil(int64_t deadlineNs) {
  const int64_t left = std::max<int64_t>(0, deadlineNs - linkClockNs());
  return static_cast<int32_t>(std::min<int64_t>(left / nsPerMs + 1, longestServiceWaitMs));
}

// Decodes a handshake packet (no frame numbers in it).
bool decodeHandshake(const ENetEvent& event, Packet& packet) {
  const std::span<const uint8_t> bytes(event.packet->data, event.packet->dataLength);
  return decodePacket(bytes, FrameWindow{}, packet) == DecodeResult::Ok;
}

// --- The host's places ---------------------------------------------------------------

void refuse(ENetPeer* peer, RefuseReason reason) {
  Packet packet;
  packet.kind = PacketKind::Refuse;
  packet.reason = static_cast<uint8_t>(reason);
  sendPacket(peer, packet, true);
  enet_peer_timeout(peer, refusedTimeoutLimit, refusedTimeoutMinimumMs, refusedTimeoutMaximumMs);
  enet_peer_disconnect_later(peer, refusedData);
}

void dropPlace(ENetPeer* peer) {
  theLink.takenSince[static_cast<size_t>(peer - theLink.host->peers)] = -1;
  enet_peer_reset(peer);
}

// Notes when each place was taken and drops those that have held one for longer than a
// hello may take, but the opponent's.
void guardPlaces(int64_t nowNs) {
  for (size_t i = 0; i < theLink.host->peerCount; ++i) {
    ENetPeer* peer = &theLink.host->peers[i];
    int64_t& since = theLink.takenSince[i];
    if (peer->state == ENET_PEER_STATE_DISCONNECTED) {
      since = -1;
    } else if (since < 0) {
      since = nowNs;
    } else if (peer != theLink.peer && nowNs - since > helloLimitNs) {
      dropPlace(peer);
    }
  }
}

// Every datagram passes here before ENet reads it. One that asks for a new connection finds
// a free place: when none is left, the oldest connection but the opponent's gives up its own.
int interceptDatagram(ENetHost* host, ENetEvent* /*event*/) {
  guardPlaces(linkClockNs());
  if (host->receivedDataLength < 2) {
    return 0;
  }
  const auto header = static_cast<uint16_t>((host->receivedData[0] << 8) | host->receivedData[1]);
  const bool asksForPlace =
      (header & ENET_PROTOCOL_MAXIMUM_PEER_ID) == ENET_PROTOCOL_MAXIMUM_PEER_ID;
  if (!asksForPlace) {
    return 0;
  }
  ENetPeer* oldest = nullptr;
  for (size_t i = 0; i < host->peerCount; ++i) {
    ENetPeer* peer = &host->peers[i];
    if (peer->state == ENET_PEER_STATE_DISCONNECTED) {
      return 0;
    }
    if (peer != theLink.peer &&
        (oldest == nullptr ||
         theLink.takenSince[i] < theLink.takenSince[static_cast<size_t>(oldest - host->peers)])) {
      oldest = peer;
    }
  }
  if (oldest != nullptr) {
    dropPlace(oldest);
  }
  return 0;
}

// A connection that is not the opponent's, during a game: it is turned away at once.
void refuseOthers(const ENetEvent& event) {
  if (event.peer == theLink.peer) {
    return;
  }
  if (event.type == ENET_EVENT_TYPE_CONNECT) {
    refuse(event.peer, RefuseReason::Busy);
    return;
  }
  Packet packet;
  if (event.type == ENET_EVENT_TYPE_RECEIVE && decodeHandshake(event, packet) &&
      (packet.kind == PacketKind::Ping || packet.kind == PacketKind::Hello)) {
    refuse(event.peer, RefuseReason::Busy);
  }
}

// The joiner starts its frames when the settings reach it, half a round trip after they
// left; the host starts as late, so that both sides' frames fall together from the first.
void waitHalfRoundTrip(int64_t roundTripNs) {
  const int64_t deadline = linkClockNs() + std::min(roundTripNs, 2'000 * nsPerMs) / 2;
  ENetEvent event;
  while (linkClockNs() < deadline &&
         enet_host_service(theLink.host, &event, static_cast<uint32_t>(msUntil(deadline) - 1)) >=
             0) {
    if (event.type != ENET_EVENT_TYPE_NONE) {
      refuseOthers(event);
    }
    if (event.type == ENET_EVENT_TYPE_RECEIVE) {
      enet_packet_destroy(event.packet);
    }
  }
}

// Once the opponent is let in, the others that are still saying hello hear that a game is on.
void refuseTheRest() {
  for (size_t i = 0; i < theLink.host->peerCount; ++i) {
    ENetPeer* peer = &theLink.host->peers[i];
    if (peer != theLink.peer && peer->state == ENET_PEER_STATE_CONNECTED) {
      refuse(peer, RefuseReason::Busy);
    }
  }
}

// Raises the time-outs, and keeps ENet from throttling: it would drop our unreliable inputs
// itself when it sees loss, on top of the loss of the theLink.
void configureOpponent(ENetPeer* peer) {
  enet_peer_timeout(peer, enetTimeoutLimit, enetTimeoutMinimumMs, enetTimeoutMaximumMs);
  enet_peer_throttle_configure(peer, ENET_PEER_PACKET_THROTTLE_INTERVAL,
                               ENET_PEER_PACKET_THROTTLE_SCALE, 0);
}

// The host's answer to one handshake packet of a connection; Ok once it let it in, Refused
// (with the reason in `problem`) when it turned it away.
LinkResult answerCandidate(ENetPeer* from, const Packet& packet, GameSettings& settings,
                           std::string& problem) {
  if (packet.kind == PacketKind::Ping) {
    Packet pong = packet;
    pong.kind = PacketKind::Pong;
    sendPacket(from, pong, false);
    return LinkResult::Waiting;
  }
  if (packet.kind != PacketKind::Hello) {
    return LinkResult::Waiting;
  }
  const bool otherVersion = packet.version != netplayVersion;
  if (otherVersion || packet.program != theLink.program) {
    refuse(from, otherVersion ? RefuseReason::Version : RefuseReason::OtherProgram);
    problem = otherVersion ? "turned away a player who runs another version"
                           : "turned away a player who runs the other program";
    return LinkResult::Refused;
  }
  theLink.peer = from;
  configureOpponent(from);
  theLink.roundTripNs = int64_t{packet.roundTripUs} * 1000;
  settings.inputDelay = inputDelayForRoundTrip(theLink.roundTripNs);
  Packet accept;
  accept.kind = PacketKind::Accept;
  accept.settings = settings;
  sendPacket(from, accept, true);
  refuseTheRest();
  enet_host_flush(theLink.host);
  waitHalfRoundTrip(theLink.roundTripNs);
  return LinkResult::Ok;
}

LinkResult hostHandshake(GameSettings& settings, int64_t sliceNs, std::string& problem) {
  const int64_t deadline = linkClockNs() + sliceNs;
  ENetEvent event;
  while (linkClockNs() < deadline) {
    guardPlaces(linkClockNs());
    if (enet_host_service(theLink.host, &event, static_cast<uint32_t>(msUntil(deadline))) <= 0 ||
        event.type != ENET_EVENT_TYPE_RECEIVE) {
      continue;
    }
    Packet packet;
    const bool ours = decodeHandshake(event, packet);
    enet_packet_destroy(event.packet);
    const LinkResult answer =
        ours ? answerCandidate(event.peer, packet, settings, problem) : LinkResult::Waiting;
    if (answer != LinkResult::Waiting) {
      return answer;
    }
  }
  return LinkResult::Waiting;
}

// --- The joiner's way in -------------------------------------------------------------

void sendPing() {
  Packet ping;
  ping.kind = PacketKind::Ping;
  ping.sequence = static_cast<uint32_t>(theLink.pingsSent++);
  ping.stamp = linkClockNs();
  sendPacket(theLink.peer, ping, false);
}

// The hello, with the highest round trip of the pings' answers, once they are all in or their
// time is up.
void sayHelloWhenMeasured(int64_t nowNs) {
  if (theLink.pingsSent < pingCount &&
      nowNs >= theLink.pingStartNs + theLink.pingsSent * pingSpacingNs) {
    sendPing();
  }
  const bool measured = theLink.answers == pingCount ||
                        (theLink.answers > 0 && nowNs >= theLink.pingStartNs + pingWindowNs);
  if (!measured) {
    return;
  }
  theLink.roundTripNs =
      *std::max_element(theLink.trips.begin(), theLink.trips.begin() + theLink.answers);
  Packet hello;
  hello.kind = PacketKind::Hello;
  hello.roundTripUs = static_cast<uint32_t>(std::min<int64_t>(theLink.roundTripNs / 1000, 1 << 30));
  hello.program = theLink.program;
  sendPacket(theLink.peer, hello, true);
  theLink.phase = JoinPhase::Saying;
}

// One handshake packet from the host; Ok or Refused when it ends the handshake.
LinkResult joinerPacket(const Packet& packet, GameSettings& settings, std::string& problem) {
  if (packet.kind == PacketKind::Refuse) {
    problem = refusalText(static_cast<RefuseReason>(packet.reason));
    return LinkResult::Refused;
  }
  if (packet.kind == PacketKind::Pong && theLink.phase == JoinPhase::Pinging &&
      static_cast<int32_t>(packet.sequence) < theLink.pingsSent && theLink.answers < pingCount) {
    theLink.trips[static_cast<size_t>(theLink.answers++)] = linkClockNs() - packet.stamp;
  }
  if (packet.kind == PacketKind::Accept && theLink.phase == JoinPhase::Saying) {
    settings = packet.settings;
    configureOpponent(theLink.peer);
    theLink.phase = JoinPhase::In;
    return LinkResult::Ok;
  }
  return LinkResult::Waiting;
}

LinkResult joinerEvent(const ENetEvent& event, GameSettings& settings, std::string& problem) {
  if (event.type == ENET_EVENT_TYPE_CONNECT) {
    theLink.phase = JoinPhase::Pinging;
    theLink.pingStartNs = linkClockNs();
    sendPing();
    return LinkResult::Waiting;
  }
  if (event.type == ENET_EVENT_TYPE_DISCONNECT) {
    theLink.peer = nullptr;
    if (theLink.phase == JoinPhase::Connecting) {
      problem = "no game at " + theLink.where;
      return LinkResult::Failed;
    }
    problem =
        event.data == refusedData ? "the host refused: a game is already on" : "the host went away";
    return LinkResult::Refused;
  }
  Packet packet;
  const bool ours = decodeHandshake(event, packet);
  enet_packet_destroy(event.packet);
  return ours ? joinerPacket(packet, settings, problem) : LinkResult::Waiting;
}

LinkResult joinerHandshake(GameSettings& settings, int64_t sliceNs, std::string& problem) {
  const int64_t sliceEnd = std::min(linkClockNs() + sliceNs, theLink.deadlineNs);
  ENetEvent event;
  for (;;) {
    if (theLink.phase == JoinPhase::Pinging) {
      sayHelloWhenMeasured(linkClockNs());
    }
    const int64_t now = linkClockNs();
    if (now >= sliceEnd) {
      break;
    }
    const int64_t nextPing = theLink.pingStartNs + theLink.pingsSent * pingSpacingNs;
    const int64_t wakeAt =
        theLink.phase == JoinPhase::Pinging ? std::min(sliceEnd, nextPing) : sliceEnd;
    if (enet_host_service(theLink.host, &event, static_cast<uint32_t>(msUntil(wakeAt) - 1)) > 0) {
      const LinkResult result = joinerEvent(event, settings, problem);
      if (result != LinkResult::Waiting) {
        return result;
      }
    }
  }
  if (linkClockNs() < theLink.deadlineNs) {
    return LinkResult::Waiting;
  }
  switch (theLink.phase) {
    case JoinPhase::Connecting:
      problem = "no game at " + theLink.where;
      break;
    case JoinPhase::Pinging:
      problem = "the host did not answer";
      break;
    default:
      problem = "the host did not answer the hello";
      break;
  }
  return LinkResult::Failed;
}

// --- The record's calls ----------------------------------------------------------------

bool openHost(const LinkRequest& request, std::string& problem) {
  ENetAddress bind{};
  bind.host = ENET_HOST_ANY;
  bind.port = request.port;
  if (!request.hostName.empty() && enet_address_set_host_ip(&bind, request.hostName.c_str()) != 0) {
    problem = "not an address: " + request.hostName;
    return false;
  }
  theLink.host = enet_host_create(&bind, hostPlaces, channelCount, 0, 0);
  if (theLink.host == nullptr) {
    problem = "cannot listen on port " + std::to_string(request.port);
    return false;
  }
  theLink.takenSince.assign(hostPlaces, -1);
  theLink.host->intercept = interceptDatagram;
  return true;
}

bool openJoiner(const LinkRequest& request, std::string& problem) {
  theLink.where = request.hostName + ":" + std::to_string(request.port);
  theLink.host = enet_host_create(nullptr, 1, channelCount, 0, 0);
  ENetAddress address{};
  address.port = request.port;
  if (theLink.host == nullptr || enet_address_set_host(&address, request.hostName.c_str()) != 0) {
    problem = "cannot reach " + request.hostName;
    return false;
  }
  theLink.peer = enet_host_connect(theLink.host, &address, channelCount, 0);
  if (theLink.peer == nullptr) {
    problem = "cannot reach " + request.hostName;
    return false;
  }
  theLink.phase = JoinPhase::Connecting;
  theLink.deadlineNs = linkClockNs() + joinLimitNs;
  return true;
}

void closeEnet(Lockstep* lockstep, int32_t waitMs);

bool openEnet(const LinkRequest& request, std::string& problem) {
  closeEnet(nullptr, 0);
  theLink = Link{};
  theLink.role = request.role;
  theLink.program = request.program;
  if (!startEnet()) {
    problem = "the network library did not start";
    return false;
  }
  const bool opened =
      request.role == NetRole::Host ? openHost(request, problem) : openJoiner(request, problem);
  if (!opened) {
    closeEnet(nullptr, 0);
  }
  return opened;
}

LinkResult handshakeEnet(GameSettings& settings, int64_t sliceNs, std::string& problem) {
  if (theLink.host == nullptr) {
    problem = "the link is not open";
    return LinkResult::Failed;
  }
  return theLink.role == NetRole::Host ? hostHandshake(settings, sliceNs, problem)
                                       : joinerHandshake(settings, sliceNs, problem);
}

void sendOutgoing(Lockstep& lockstep) {
  if (theLink.peer != nullptr) {
    for (const OutgoingPacket& out : lockstep.outgoing) {
      sendBytes(theLink.peer, std::span(out.bytes).first(out.size), out.reliable);
    }
  }
  lockstep.outgoing.clear();
}

void handleEvent(Lockstep& lockstep, const ENetEvent& event) {
  if (event.peer != theLink.peer) {
    if (theLink.role == NetRole::Host) {
      refuseOthers(event);
    }
  } else if (event.type == ENET_EVENT_TYPE_RECEIVE) {
    receiveDatagram(lockstep, std::span(event.packet->data, event.packet->dataLength),
                    linkClockNs());
  } else if (event.type == ENET_EVENT_TYPE_DISCONNECT) {
    // The link says the opponent disconnected; ENet cannot tell a real one from a forged one.
    theLink.peer = nullptr;
    closeLockstep(lockstep, linkClockNs());
  }
  if (event.type == ENET_EVENT_TYPE_RECEIVE) {
    enet_packet_destroy(event.packet);
  }
}

void pumpEnet(Lockstep& lockstep, int32_t waitMs) {
  if (theLink.host == nullptr) {
    return;
  }
  sendOutgoing(lockstep);
  ENetEvent event;
  int32_t wait = std::max(0, waitMs);
  while (enet_host_service(theLink.host, &event, static_cast<uint32_t>(wait)) > 0) {
    handleEvent(lockstep, event);
    wait = 0;
  }
  if (theLink.role == NetRole::Host) {
    guardPlaces(linkClockNs());
  }
  serviceLockstep(lockstep, linkClockNs());
  sendOutgoing(lockstep);
  enet_host_flush(theLink.host);
}

void waitForDatagramEnet(int32_t waitMs) {
  if (theLink.host == nullptr) {
    return;
  }
  enet_uint32 condition = ENET_SOCKET_WAIT_RECEIVE;
  (void)enet_socket_wait(theLink.host->socket, &condition,
                         static_cast<uint32_t>(std::max(0, waitMs)));
}

// Services the link for up to waitMs, until the peer's disconnection is done.
void awaitDisconnection(int32_t waitMs) {
  const int64_t deadline = linkClockNs() + int64_t{waitMs} * nsPerMs;
  ENetEvent event;
  while (linkClockNs() < deadline &&
         enet_host_service(theLink.host, &event, static_cast<uint32_t>(msUntil(deadline))) >= 0) {
    if (event.type == ENET_EVENT_TYPE_RECEIVE) {
      enet_packet_destroy(event.packet);
    } else if (event.type == ENET_EVENT_TYPE_DISCONNECT && event.peer == theLink.peer) {
      break;
    }
  }
}

void closeEnet(Lockstep* lockstep, int32_t waitMs) {
  if (theLink.host == nullptr) {
    return;
  }
  if (lockstep != nullptr) {
    sendOutgoing(*lockstep);
  }
  if (theLink.peer != nullptr) {
    enet_host_flush(theLink.host);
    if (waitMs == 0) {
      // Nothing is serviced any more: the disconnection goes out now, so that the peer's
      // place is free at once rather than after its time-out.
      enet_peer_disconnect_now(theLink.peer, 0);
    } else {
      enet_peer_disconnect_later(theLink.peer, 0);
      awaitDisconnection(waitMs);
    }
  }
  enet_host_destroy(theLink.host);
  theLink.host = nullptr;
  theLink.peer = nullptr;
  stopEnet();
}

}  // namespace

const NetTransport enetTransport = {
    "ENet", openEnet, handshakeEnet, pumpEnet, waitForDatagramEnet, closeEnet, nullptr, true,
};
