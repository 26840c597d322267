#pragma once

// The lockstep's datagrams over WebRTC, in the page (built with Emscripten): the page's script
// (site/online.js) makes the connection through the site's signalling and holds its two data
// channels, inputs unordered and unreliable, the handshake, digests and bye ordered and
// reliable. The page is one thread: what arrives waits in the script, stamped with its arrival
// time, until the program takes it at a tick or while it waits. The handshake is the desktop's
// (pings, hello, accept or refusal), so a host lets in only a joiner of its own program and
// version, and each side reads the other's refusal as the desktop does.

#include <cstdint>
#include <string>

#include "netplay/lockstep.h"
#include "netplay/packet.h"

struct NetLink {
  NetRole role = NetRole::Host;
  uint8_t program = 0;         // which program this side runs: a host lets in only its own
  int64_t roundTripNs = 0;     // the joiner's measurement, as the host was told it
  int64_t refusedJoiners = 0;  // kept for the runtime's report; the service refuses them here
  bool open = false;           // the page's connection is up (the program may use it)
  std::string problem;         // why the last call failed
};

enum class LinkResult : int32_t { Ok = 0, TimedOut, Refused, Failed };

// The clock the link and its lockstep run on, in nanoseconds: the page's performance.now(),
// which also stamps the datagrams' arrival.
int64_t linkClockNs();

// The host's page: its room is being made or waits for a friend. The address and port mean
// nothing here (the room is the page's).
LinkResult openHostLink(NetLink& link, const char* address, uint16_t port, uint8_t program);
// The friend's page: waits for the connection made from the link, then measures the round trip.
LinkResult openJoinLink(NetLink& link, const char* hostName, uint16_t port, uint8_t program,
                        int64_t timeoutNs);
// Host: waits for a friend's hello, chooses the input delay from its round trip and sends the
// settings; turns away a friend of another program or version (Refused, `problem` says which),
// and then waits on for another.
LinkResult acceptJoiner(NetLink& link, GameSettings& settings, int64_t timeoutNs);
// Friend: says hello and waits for the host's settings, or its refusal.
LinkResult joinGame(NetLink& link, GameSettings& settings, int64_t timeoutNs);
// Sends what the lockstep has queued, hands it what arrived (waiting up to waitMs for the
// first), and services it. A connection gone is the peer lost.
void pumpLink(NetLink& link, Lockstep& lockstep, int32_t waitMs);
// The page calls `serve` for each datagram that comes in, and every few milliseconds while the
// game is on, between the game's own calls (the work of the desktop's link thread).
void serveLinkBetweenSteps(void (*serve)());
// Gives the page up to waitMs, or until a datagram arrives.
void waitForDatagram(const NetLink& link, int32_t waitMs);
// Sends what is queued (a bye), gives it up to waitMs to leave, then closes the connection.
void closeLink(NetLink& link, Lockstep* lockstep, int32_t waitMs);
