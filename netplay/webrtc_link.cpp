#include "netplay/webrtc_link.h"

#include <emscripten.h>

#include <algorithm>
#include <array>
#include <span>
#include <string>

#include "netplay/handshake.h"

// The page's side is window.tabloOnline (site/online.js); without it (under node, or a page
// opened without a room) the link does not open.

// clang-format off
EM_JS(int, webOnlineRole, (), {
  var online = typeof window !== "undefined" && window["tabloOnline"];
  return !online || !online["role"] ? -1 : online["role"] === "host" ? 0 : 1;
});

// 0 waiting, 1 open, 2 closed after it was open, 3 failed (see the problem); -1 no page.
EM_JS(int, webOnlineState, (), {
  var online = typeof window !== "undefined" && window["tabloOnline"];
  return online ? online["state"] : -1;
});

EM_JS(void, webOnlineProblem, (char* out, int capacity), {
  var online = typeof window !== "undefined" && window["tabloOnline"];
  stringToUTF8(online ? online["problem"] : "", out, capacity);
});

// The next datagram into `out` (how long ago it arrived, in ms, at `ageMs`); its size, or -1
// when none is waiting. One too large for `out` is dropped and counts as 0 bytes.
EM_JS(int, webOnlineTake, (uint8_t* out, int capacity, double* ageMs), {
  var online = window["tabloOnline"];
  var datagram = online["take"]();
  if (!datagram) return -1;
  HEAPF64[ageMs >> 3] = Math.max(0, performance.now() - datagram["ms"]);
  if (datagram["bytes"].length > capacity) return 0;
  HEAPU8.set(datagram["bytes"], out);
  return datagram["bytes"].length;
});

EM_JS(void, webOnlineSend, (const uint8_t* bytes, int size, int reliable), {
  // A copy: the channel may send after the wasm memory has changed.
  window["tabloOnline"]["send"](HEAPU8.slice(bytes, bytes + size), reliable !== 0);
});

EM_ASYNC_JS(void, webOnlineWait, (int ms), {
  var online = typeof window !== "undefined" && window["tabloOnline"];
  if (online) {
    await online["wait"](ms);
  } else {
    await new Promise(function(resolve) { setTimeout(resolve, ms); });
  }
});

EM_JS(void, webOnlineAccepted, (), { window["tabloOnline"]["accepted"](); });
EM_JS(void, webOnlineTurnAway, (), { window["tabloOnline"]["turnAway"](); });
EM_JS(void, webOnlineJoined, (), { window["tabloOnline"]["joined"](); });
EM_ASYNC_JS(void, webOnlineClose, (), {
  var online = typeof window !== "undefined" && window["tabloOnline"];
  if (online) await online["close"]();
});
EM_JS(void, webOnlineServeFromPage, (), {
  var online = typeof window !== "undefined" && window["tabloOnline"];
  if (online) online["startServing"](function() { Module["_tabloServeLink"](); });
});
// clang-format on

namespace {

enum OnlineState : int32_t { Waiting = 0, Open = 1, Closed = 2, Failed = 3 };

// A friend's time to reach the host through the room and be let in.
constexpr int64_t joinLimitNs = 15'000 * nsPerMs;
constexpr size_t problemBytes = 256;
constexpr double nsPerPageMs = 1e6;

struct Link {
  NetRole role = NetRole::Host;
  bool open = false;  // the page's connection was up when last looked at
  HostHandshake hosting;
  int64_t deadlineNs = 0;  // the friend's
  JoinerHandshake joining;
};

Link theLink;
void (*pageService)() = nullptr;

std::string pageProblem() {
  std::array<char, problemBytes> text{};
  webOnlineProblem(text.data(), static_cast<int>(text.size()));
  return text.data();
}

// A datagram that came in, with its arrival on the link's clock.
struct Datagram {
  std::array<uint8_t, maxPacketBytes> bytes{};
  size_t size = 0;
  int64_t atNs = 0;
};

bool takeDatagram(Datagram& datagram) {
  double ageMs = 0;
  const int size =
      webOnlineTake(datagram.bytes.data(), static_cast<int>(datagram.bytes.size()), &ageMs);
  if (size < 0) {
    return false;
  }
  datagram.size = static_cast<size_t>(size);
  datagram.atNs = linkClockNs() - static_cast<int64_t>(ageMs * nsPerPageMs);
  return true;
}

void sendBytes(std::span<const uint8_t> bytes, bool reliable) {
  webOnlineSend(bytes.data(), static_cast<int>(bytes.size()), reliable ? 1 : 0);
}

bool decodeHandshake(const Datagram& datagram, Packet& packet) {
  return decodeHandshake(std::span(datagram.bytes).first(datagram.size), packet);
}

// The friend starts its frames when the settings reach it, half a round trip after they left;
// the host starts as late, so that both sides' frames fall together from the first. What comes
// meanwhile stays queued for the lockstep.
void waitHalfRoundTrip(int64_t roundTripNs) {
  const int64_t deadline = linkClockNs() + startWaitNs(roundTripNs);
  while (linkClockNs() < deadline) {
    emscripten_sleep(static_cast<unsigned>(waitMsUntil(deadline)));
  }
}

// --- The host's side -----------------------------------------------------------------

// The host's answer to one handshake packet of its friend; Ok once it let the friend in,
// Refused when it turned the friend away (the page then waits for another in the room).
LinkResult answerCandidate(const Packet& packet, GameSettings& settings, std::string& problem) {
  const LinkResult answer = answerJoiner(theLink.hosting, packet, settings, problem);
  if (answer == LinkResult::Refused) {
    webOnlineTurnAway();
    theLink.open = false;
  } else if (answer == LinkResult::Ok) {
    webOnlineAccepted();
    waitHalfRoundTrip(theLink.hosting.roundTripNs);
  }
  return answer;
}

LinkResult hostHandshake(GameSettings& settings, int64_t sliceNs, std::string& problem) {
  const int64_t deadline = linkClockNs() + sliceNs;
  Datagram datagram;
  while (linkClockNs() < deadline) {
    const int32_t state = webOnlineState();
    if (state == Failed) {
      problem = pageProblem();
      return LinkResult::Failed;
    }
    theLink.open = state == Open;
    if (!theLink.open || !takeDatagram(datagram)) {
      webOnlineWait(waitMsUntil(deadline));
      continue;
    }
    Packet packet;
    if (!decodeHandshake(datagram, packet)) {
      continue;
    }
    const LinkResult answer = answerCandidate(packet, settings, problem);
    if (answer != LinkResult::Waiting) {
      return answer;
    }
  }
  return LinkResult::Waiting;
}

// --- The friend's way in -------------------------------------------------------------

LinkResult joinerPacket(const Datagram& datagram, GameSettings& settings, std::string& problem) {
  Packet packet;
  if (!decodeHandshake(datagram, packet)) {
    return LinkResult::Waiting;
  }
  const LinkResult result =
      readHostPacket(theLink.joining, packet, datagram.atNs, settings, problem);
  if (result == LinkResult::Ok) {
    webOnlineJoined();
  }
  return result;
}

// Where the page's connection stands; Waiting while it is being made or is up.
LinkResult joinerConnection(std::string& problem) {
  const int32_t state = webOnlineState();
  if (state == Failed) {
    problem = pageProblem();
    return LinkResult::Failed;
  }
  if (state == Closed || (state == Waiting && theLink.open)) {
    problem = "the host went away";
    return LinkResult::Refused;
  }
  if (state == Open && theLink.joining.phase == JoinPhase::Connecting) {
    theLink.open = true;
    startPinging(theLink.joining, linkClockNs());
  }
  return LinkResult::Waiting;
}

LinkResult joinerHandshake(GameSettings& settings, int64_t sliceNs, std::string& problem) {
  const int64_t sliceEnd = std::min(linkClockNs() + sliceNs, theLink.deadlineNs);
  Datagram datagram;
  for (;;) {
    const LinkResult connection = joinerConnection(problem);
    if (connection != LinkResult::Waiting) {
      return connection;
    }
    sayHelloWhenMeasured(theLink.joining, linkClockNs());
    while (theLink.open && takeDatagram(datagram)) {
      const LinkResult result = joinerPacket(datagram, settings, problem);
      if (result != LinkResult::Waiting) {
        return result;
      }
    }
    if (linkClockNs() >= sliceEnd) {
      break;
    }
    webOnlineWait(waitMsUntil(joinerWakeNs(theLink.joining, sliceEnd)));
  }
  if (linkClockNs() < theLink.deadlineNs) {
    return LinkResult::Waiting;
  }
  problem = joinTimedOutProblem(theLink.joining.phase, "the host could not be reached");
  return LinkResult::Failed;
}

// --- The record's calls ----------------------------------------------------------------

bool openWebrtc(const LinkRequest& request, std::string& problem) {
  theLink = Link{};
  theLink.role = request.role;
  theLink.hosting.program = request.program;
  theLink.hosting.send = sendBytes;
  theLink.joining.program = request.program;
  theLink.joining.send = sendBytes;
  theLink.deadlineNs = linkClockNs() + joinLimitNs;
  const int role = webOnlineRole();
  if (role < 0) {
    problem = "online play starts from the page (\"Online spielen\", or a friend's link)";
    return false;
  }
  if (role != static_cast<int>(request.role)) {
    problem = request.role == NetRole::Host ? "this page joins a friend's game: it cannot host"
                                            : "this page hosts a game: it cannot join";
    return false;
  }
  return true;
}

LinkResult handshakeWebrtc(GameSettings& settings, int64_t sliceNs, std::string& problem) {
  return theLink.role == NetRole::Host ? hostHandshake(settings, sliceNs, problem)
                                       : joinerHandshake(settings, sliceNs, problem);
}

void sendOutgoing(Lockstep& lockstep) {
  if (theLink.open) {
    for (const OutgoingPacket& out : lockstep.outgoing) {
      sendBytes(std::span(out.bytes).first(out.size), out.reliable);
    }
  }
  lockstep.outgoing.clear();
}

void pumpWebrtc(Lockstep& lockstep, int32_t waitMs) {
  sendOutgoing(lockstep);
  if (waitMs > 0) {
    webOnlineWait(waitMs);
  }
  Datagram datagram;
  while (takeDatagram(datagram)) {
    receiveDatagram(lockstep, std::span(datagram.bytes).first(datagram.size), datagram.atNs);
  }
  if (theLink.open && webOnlineState() != Open) {
    // The page says the connection closed; like ENet's, it cannot tell the peer's own from
    // another's doing.
    theLink.open = false;
    closeLockstep(lockstep, linkClockNs());
  }
  serviceLockstep(lockstep, linkClockNs());
  sendOutgoing(lockstep);
}

void closeWebrtc(Lockstep* lockstep, int32_t /*waitMs*/) {
  if (lockstep != nullptr) {
    sendOutgoing(*lockstep);
  }
  pageService = nullptr;
  if (webOnlineRole() >= 0) {
    webOnlineClose();
  }
  theLink.open = false;
}

void serveWebrtcBetweenSteps(void (*serve)()) {
  pageService = serve;
  webOnlineServeFromPage();
}

}  // namespace

// Called by the page (site/online.js) between the game's steps.
extern "C" EMSCRIPTEN_KEEPALIVE void tabloServeLink() {
  if (pageService != nullptr) {
    pageService();
  }
}

const NetTransport webrtcTransport = {
    "WebRTC",        openWebrtc,
    handshakeWebrtc, pumpWebrtc,
    nullptr,  // one thread: the runtime pumps the link, and the page serves it between steps
    closeWebrtc,     serveWebrtcBetweenSteps,
    false,
};
