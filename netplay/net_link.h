#pragma once

// The transport network play runs over: ENet (UDP) in the desktop programs, WebRTC data
// channels in the page. Both give the same NetLink record and calls (open, accept or join,
// pump, wait, close); `linkHasServiceThread` says whether the runtime pumps the link from a
// thread of its own (the desktop) or from the game's one thread at its ticks and waits (the
// page, where the browser runs between the steps, and does the thread's work through the call
// given to serveLinkBetweenSteps).

#if defined(__EMSCRIPTEN__)
#include "netplay/webrtc_link.h"
constexpr bool linkHasServiceThread = false;
#else
#include "netplay/enet_link.h"
constexpr bool linkHasServiceThread = true;
inline void serveLinkBetweenSteps(void (* /*serve*/)()) {}
#endif
