#pragma once

// How the lockstep's datagrams travel between the two programs: one record of calls that a
// transport fills in. The runtime (network_play.cpp) makes the link, moves the lockstep's
// datagrams and closes the link through it, and knows nothing of sockets; ENet's record is
// `enetTransport` (enet_link.h), the page's `webrtcTransport` (webrtc_link.h). A transport that
// has no thread of its own to wait on (the page's, which is one thread) leaves waitForDatagram at
// nullptr: the runtime then pumps it from the game's thread, in its pauses and while it waits for
// the other side's input.

#include <cstdint>
#include <string>

#include "netplay/lockstep.h"
#include "netplay/packet.h"

enum class LinkResult : int32_t {
  Ok = 0,
  Waiting,  // not yet: the handshake goes on at the next call
  Refused,  // host: turned a joiner away (the host waits on); joiner: the host turned it away
  Failed,   // cannot go on
};

// What to open: the host's place (hostName: the address to listen on, "" for any) or the
// way to the host (its name or address), and the program this side runs, which a host
// compares with its joiner's.
struct LinkRequest {
  NetRole role = NetRole::Host;
  std::string hostName;
  uint16_t port = 0;
  uint8_t program = 0;
};

struct NetTransport {
  const char* name;
  // Host: opens its place for joiners. Joiner: starts to reach the host. False with the
  // problem in one line.
  bool (*open)(const LinkRequest& request, std::string& problem);
  // Takes the handshake on for about sliceNs. Ok once the two sides have agreed on the
  // game's settings: the host chose the input delay from the round trip it was told (its
  // `settings` came in with the rest), the joiner took the host's. Waiting until then, so that
  // the caller looks at its window in between. Refused: a host turned away a joiner of another
  // version or program (`problem` says which) and waits on; a joiner was turned away. Failed:
  // the joiner gave up (`problem` says why).
  LinkResult (*handshake)(GameSettings& settings, int64_t sliceNs, std::string& problem);
  // Sends what the lockstep queued, hands it what arrives within waitMs (0 only looks),
  // services it and sends what that queued. Turns away anyone else who tries to join.
  void (*pump)(Lockstep& lockstep, int32_t waitMs);
  // Waits up to waitMs for a datagram without taking it, on a thread that pumps the link
  // (never at the same time as another call of this record); nullptr where there is none.
  void (*waitForDatagram)(int32_t waitMs);
  // Sends what the lockstep queued (a bye) and waits up to waitMs for it to leave (0: closes
  // at once, as after the peer went), then closes. Safe to call without an open link.
  void (*close)(Lockstep* lockstep, int32_t waitMs);
  // A transport without a thread (the page's) whose surroundings can call back between the
  // game's steps, for each datagram that comes in and every few milliseconds: given the
  // runtime's `serve`, which pumps the link then, as the link thread would. nullptr elsewhere.
  void (*serveBetweenSteps)(void (*serve)());
  // Whether the link has a port to name (ENet's); the page's is a room of its own.
  bool namesPort;
};
