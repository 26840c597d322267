#pragma once

// The lockstep's datagrams over WebRTC, in the page (built with Emscripten). The page's script
// (site/online.js) makes the connection through the site's signalling and holds its two data
// channels: inputs unordered and unreliable, the handshake, digests and bye ordered and
// reliable. The page is one thread: what arrives waits in the script, stamped with its arrival
// time, until the program takes it at a step, while it waits, or when the page serves the link
// between the steps (serveBetweenSteps). The handshake is the desktop's (pings, a hello with the
// highest round trip, the host's accept or refusal), so a host lets in only a joiner of its own
// program and version, and each side reads the other's refusal as the desktop does; a host
// that turned a friend away waits on for another in the same room.

#include "netplay/transport.h"

// The record of the page's calls (netplay/transport.h).
extern const NetTransport webrtcTransport;
