#include "netplay/enet_link.h"

#include <enet/enet.h>

#include <algorithm>
#include <array>
#include <span>
#include <vector>

#include "netplay/handshake.h"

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
constexpr uint32_t refusedData = 2;  // the disconnect's data when a joiner is refused
// A refused joiner's place is given up once its disconnection is done; one that has gone
// (most leave as soon as they read the refusal) is given up this soon.
constexpr uint32_t refusedTimeoutLimit = 2;
constexpr uint32_t refusedTimeoutMinimumMs = 500;
constexpr uint32_t refusedTimeoutMaximumMs = 2000;

struct Link {
  ENetHost* host = nullptr;
  ENetPeer* peer = nullptr;  // the opponent (the joiner: the host from the first connect on)
  NetRole role = NetRole::Host;
  std::string where;  // the joiner's HOST:PORT, for its messages
  // Host: when each place was first seen taken, or -1 while it is free; the connection whose
  // handshake packet is being answered; the handshake's state.
  std::vector<int64_t> takenSince;
  ENetPeer* answering = nullptr;
  HostHandshake hosting;
  // Joiner.
  int64_t deadlineNs = 0;
  JoinerHandshake joining;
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

// The handshake's ways to send: the host's to the connection it answers, the joiner's to the
// host.
void sendToAnswered(std::span<const uint8_t> bytes, bool reliable) {
  sendBytes(theLink.answering, bytes, reliable);
}

void sendToHost(std::span<const uint8_t> bytes, bool reliable) {
  sendBytes(theLink.peer, bytes, reliable);
}

// Decodes a handshake packet (no frame numbers in it).
bool decodeHandshake(const ENetEvent& event, Packet& packet) {
  return decodeHandshake(std::span(event.packet->data, event.packet->dataLength), packet);
}

// --- The host's places ---------------------------------------------------------------

// A refused joiner's place is given up once it has the refusal, or soon.
void letGo(ENetPeer* peer) {
  enet_peer_timeout(peer, refusedTimeoutLimit, refusedTimeoutMinimumMs, refusedTimeoutMaximumMs);
  enet_peer_disconnect_later(peer, refusedData);
}

void refuse(ENetPeer* peer, RefuseReason reason) {
  theLink.answering = peer;
  sendHandshakePacket(refusalPacket(reason), true, sendToAnswered);
  letGo(peer);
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
  const int64_t deadline = linkClockNs() + startWaitNs(roundTripNs);
  ENetEvent event;
  while (linkClockNs() < deadline &&
         enet_host_service(theLink.host, &event,
                           static_cast<uint32_t>(waitMsUntil(deadline) - 1)) >= 0) {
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
// itself when it sees loss, on top of the loss of the link.
void configureOpponent(ENetPeer* peer) {
  enet_peer_timeout(peer, enetTimeoutLimit, enetTimeoutMinimumMs, enetTimeoutMaximumMs);
  enet_peer_throttle_configure(peer, ENET_PEER_PACKET_THROTTLE_INTERVAL,
                               ENET_PEER_PACKET_THROTTLE_SCALE, 0);
}

// The connection answered becomes the opponent, before its accept goes.
void admitAnswered() {
  theLink.peer = theLink.answering;
  configureOpponent(theLink.peer);
}

// The host's answer to one handshake packet of a connection; Ok once it let it in, Refused
// (with the reason in `problem`) when it turned it away.
LinkResult answerCandidate(ENetPeer* from, const Packet& packet, GameSettings& settings,
                           std::string& problem) {
  theLink.answering = from;
  const LinkResult answer = answerJoiner(theLink.hosting, packet, settings, problem);
  if (answer == LinkResult::Refused) {
    letGo(from);
  } else if (answer == LinkResult::Ok) {
    refuseTheRest();
    enet_host_flush(theLink.host);
    waitHalfRoundTrip(theLink.hosting.roundTripNs);
  }
  return answer;
}

LinkResult hostHandshake(GameSettings& settings, int64_t sliceNs, std::string& problem) {
  const int64_t deadline = linkClockNs() + sliceNs;
  ENetEvent event;
  while (linkClockNs() < deadline) {
    guardPlaces(linkClockNs());
    if (enet_host_service(theLink.host, &event, static_cast<uint32_t>(waitMsUntil(deadline))) <=
            0 ||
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

// One handshake packet from the host; Ok or Refused when it ends the handshake.
LinkResult joinerPacket(const Packet& packet, GameSettings& settings, std::string& problem) {
  const LinkResult result =
      readHostPacket(theLink.joining, packet, linkClockNs(), settings, problem);
  if (result == LinkResult::Ok) {
    configureOpponent(theLink.peer);
  }
  return result;
}

LinkResult joinerEvent(const ENetEvent& event, GameSettings& settings, std::string& problem) {
  if (event.type == ENET_EVENT_TYPE_CONNECT) {
    startPinging(theLink.joining, linkClockNs());
    return LinkResult::Waiting;
  }
  if (event.type == ENET_EVENT_TYPE_DISCONNECT) {
    theLink.peer = nullptr;
    if (theLink.joining.phase == JoinPhase::Connecting) {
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
    sayHelloWhenMeasured(theLink.joining, linkClockNs());
    const int64_t now = linkClockNs();
    if (now >= sliceEnd) {
      break;
    }
    const int64_t wakeAt = joinerWakeNs(theLink.joining, sliceEnd);
    if (enet_host_service(theLink.host, &event, static_cast<uint32_t>(waitMsUntil(wakeAt) - 1)) >
        0) {
      const LinkResult result = joinerEvent(event, settings, problem);
      if (result != LinkResult::Waiting) {
        return result;
      }
    }
  }
  if (linkClockNs() < theLink.deadlineNs) {
    return LinkResult::Waiting;
  }
  problem = joinTimedOutProblem(theLink.joining.phase, "no game at " + theLink.where);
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
  theLink.deadlineNs = linkClockNs() + joinLimitNs;
  return true;
}

void closeEnet(Lockstep* lockstep, int32_t waitMs);

bool openEnet(const LinkRequest& request, std::string& problem) {
  closeEnet(nullptr, 0);
  theLink = Link{};
  theLink.role = request.role;
  theLink.hosting.program = request.program;
  theLink.hosting.send = sendToAnswered;
  theLink.hosting.admit = admitAnswered;
  theLink.joining.program = request.program;
  theLink.joining.send = sendToHost;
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
         enet_host_service(theLink.host, &event, static_cast<uint32_t>(waitMsUntil(deadline))) >=
             0) {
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
