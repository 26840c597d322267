#pragma once

// The lockstep's datagrams over ENet (UDP): the host listens on its port for one joiner and
// refuses any other; inputs go unreliably and unsequenced, the handshake, digests and bye
// reliably. ENet's own time-outs are raised far above the lockstep's 5 s, so that a lossy
// link is judged by the lockstep and never dropped by ENet's keep-alive first.

#include <cstdint>
#include <string>

#include "netplay/lockstep.h"
#include "netplay/packet.h"

struct _ENetHost;
struct _ENetPeer;

struct NetLink {
  _ENetHost* host = nullptr;
  _ENetPeer* peer = nullptr;  // the one opponent
  NetRole role = NetRole::Host;
  uint8_t program = 0;         // which program this side runs: a host lets in only its own
  int64_t roundTripNs = 0;     // the joiner's measurement, as the host was told it
  int64_t refusedJoiners = 0;  // connections refused because a game was already on
  std::string problem;         // why the last call failed
};

enum class LinkResult : int32_t { Ok = 0, TimedOut, Refused, Failed };

// The monotonic clock the link and its lockstep run on, in nanoseconds.
int64_t linkClockNs();

// Listens on the port of the given address ("127.0.0.1", "::1"; nullptr for any address) for
// a joiner that runs `program`.
LinkResult openHostLink(NetLink& link, const char* address, uint16_t port, uint8_t program);
// Connects to the host, for `program`, and measures the round trip with a few pings.
LinkResult openJoinLink(NetLink& link, const char* hostName, uint16_t port, uint8_t program,
                        int64_t timeoutNs);
// Host: waits for a joiner's hello, chooses the input delay from its round trip and sends it
// the settings (whose inputDelay this fills in). Refuses other joiners while one is let in, and
// returns Refused when it has turned away a joiner of another version or program (`problem`
// says which): the host may then wait on for another.
LinkResult acceptJoiner(NetLink& link, GameSettings& settings, int64_t timeoutNs);
// Joiner: says hello and waits for the host's settings, or its refusal.
LinkResult joinGame(NetLink& link, GameSettings& settings, int64_t timeoutNs);
// Sends what the lockstep has queued, then hands it what arrives within waitMs (0 only
// looks), and services it. Refuses a second joiner.
void pumpLink(NetLink& link, Lockstep& lockstep, int32_t waitMs);
// Waits up to waitMs for a datagram to arrive, without taking it: another thread may pump the
// link meanwhile, as long as the two calls never overlap with each other's pumps.
void waitForDatagram(const NetLink& link, int32_t waitMs);
// Sends what is queued (a bye) and waits up to waitMs for it to leave, then disconnects.
void closeLink(NetLink& link, Lockstep* lockstep, int32_t waitMs);
