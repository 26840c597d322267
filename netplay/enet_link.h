#pragma once

// The lockstep's datagrams over ENet (UDP). The host listens on its port and lets in the
// first joiner whose hello is of its own version and program; inputs go unreliably and
// unsequenced, the handshake, digests and bye reliably.
//
// The host's places are guarded against strangers: a connection that has not said a valid
// hello within helloLimitNs is dropped, a joiner turned away gives up its place as soon as it
// has its answer (or at that limit), and when every place is taken a new connection takes the
// place of the oldest one that is not the opponent. So neither silent connections nor
// unanswered CONNECTs keep a real joiner out. ENet's own time-outs are raised far above the
// lockstep's 5 s, for the opponent only, so that a lossy link is judged by the lockstep and
// never dropped by ENet's keep-alive first.

#include <cstdint>

#include "netplay/transport.h"

// The record of ENet's calls (netplay/transport.h).
extern const NetTransport enetTransport;

// The host's places, and the time a connection has to say hello.
constexpr size_t hostPlaces = 64;
constexpr int64_t helloLimitNs = 2'000 * nsPerMs;
// A joiner's time to reach the host and be let in.
constexpr int64_t joinLimitNs = 10'000 * nsPerMs;
