#include "netplay/webrtc_link.h"

#include <emscripten.h>

#include <algorithm>
#include <array>
#include <span>
#include <string>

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

// The handshake's pings, as the desktop's: the hello gives the highest of their round trips.
constexpr int32_t pingCount = 12;
constexpr int64_t pingSpacingNs = 15 * nsPerMs;
constexpr int64_t pingWindowNs = 800 * nsPerMs;
// A friend's time to reach the host through the room and be let in.
constexpr int64_t joinLimitNs = 15'000 * nsPerMs;
constexpr int32_t longestWaitMs = 50;
constexpr size_t problemBytes = 256;
constexpr double nsPerPageMs = 1e6;

enum class JoinPhase { Connecting, Pinging, Saying, In };

struct Link {
  NetRole role = NetRole::Host;
  uint8_t program = 0;
  bool open = false;  // the page's connection was up when last looked at
  JoinPhase phase = JoinPhase::Connecting;
  int64_t deadlineNs = 0;
  int64_t pingStartNs = 0;
  int32_t pingsSent = 0;
  int32_t answers = 0;
  std::array<int64_t, pingCount> trips{};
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

void sendPacket(const Packet& packet, bool reliable) {
  std::array<uint8_t, maxPacketBytes> bytes{};
  const size_t size = encodePacket(packet, bytes);
  if (size > 0) {
    sendBytes(std::span(bytes).first(size), reliable);
  }
}

bool decodeHandshake(const Datagram& datagram, Packet& packet) {
  return decodePacket(std::span(datagram.bytes).first(datagram.size), FrameWindow{}, packet) ==
         DecodeResult::Ok;
}

int32_t msUntil(int64_t deadlineNs) {
  const int64_t left = std::max<int64_t>(0, deadlineNs - linkClockNs());
  return static_cast<int32_t>(std::min<int64_t>(left / nsPerMs + 1, longestWaitMs));
}

// The friend starts its frames when the settings reach it, half a round trip after they left;
// the host starts as late, so that both sides' frames fall together from the first. What comes
// meanwhile stays queued for the lockstep.
void waitHalfRoundTrip(int64_t roundTripNs) {
  const int64_t deadline = linkClockNs() + std::min(roundTripNs, 2'000 * nsPerMs) / 2;
  while (linkClockNs() < deadline) {
    emscripten_sleep(static_cast<unsigned>(msUntil(deadline)));
  }
}

// --- The host's side -----------------------------------------------------------------

// The host's answer to one handshake packet of its friend; Ok once it let the friend in,
// Refused when it turned the friend away (the page then waits for another in the room).
LinkResult answerCandidate(const Packet& packet, GameSettings& settings, std::string& problem) {
  if (packet.kind == PacketKind::Ping) {
    Packet pong = packet;
    pong.kind = PacketKind::Pong;
    sendPacket(pong, false);
    return LinkResult::Waiting;
  }
  if (packet.kind != PacketKind::Hello) {
    return LinkResult::Waiting;
  }
  const bool otherVersion = packet.version != netplayVersion;
  if (otherVersion || packet.program != theLink.program) {
    Packet refusal;
    refusal.kind = PacketKind::Refuse;
    refusal.reason =
        static_cast<uint8_t>(otherVersion ? RefuseReason::Version : RefuseReason::OtherProgram);
    sendPacket(refusal, true);
    webOnlineTurnAway();
    theLink.open = false;
    problem = otherVersion ? "turned away a player who runs another version"
                           : "turned away a player who runs the other program";
    return LinkResult::Refused;
  }
  const int64_t roundTripNs = int64_t{packet.roundTripUs} * 1000;
  settings.inputDelay = inputDelayForRoundTrip(roundTripNs);
  Packet accept;
  accept.kind = PacketKind::Accept;
  accept.settings = settings;
  sendPacket(accept, true);
  webOnlineAccepted();
  waitHalfRoundTrip(roundTripNs);
  return LinkResult::Ok;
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
      webOnlineWait(msUntil(deadline));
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

void sendPing() {
  Packet ping;
  ping.kind = PacketKind::Ping;
  ping.sequence = static_cast<uint32_t>(theLink.pingsSent++);
  ping.stamp = linkClockNs();
  sendPacket(ping, false);
}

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
  const int64_t roundTripNs =
      *std::max_element(theLink.trips.begin(), theLink.trips.begin() + theLink.answers);
  Packet hello;
  hello.kind = PacketKind::Hello;
  hello.roundTripUs = static_cast<uint32_t>(std::min<int64_t>(roundTripNs / 1000, 1 << 30));
  hello.program = theLink.program;
  sendPacket(hello, true);
  theLink.phase = JoinPhase::Saying;
}

LinkResult joinerPacket(const Datagram& datagram, GameSettings& settings, std::string& problem) {
  Packet packet;
  if (!decodeHandshake(datagram, packet)) {
    return LinkResult::Waiting;
  }
  if (packet.kind == PacketKind::Refuse) {
    problem = refusalText(static_cast<RefuseReason>(packet.reason));
    return LinkResult::Refused;
  }
  if (packet.kind == PacketKind::Pong && theLink.phase == JoinPhase::Pinging &&
      static_cast<int32_t>(packet.sequence) < theLink.pingsSent && theLink.answers < pingCount) {
    theLink.trips[static_cast<size_t>(theLink.answers++)] = datagram.atNs - packet.stamp;
  }
  if (packet.kind == PacketKind::Accept && theLink.phase == JoinPhase::Saying) {
    settings = packet.settings;
    theLink.phase = JoinPhase::In;
    webOnlineJoined();
    return LinkResult::Ok;
  }
  return LinkResult::Waiting;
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
  if (state == Open && theLink.phase == JoinPhase::Connecting) {
    theLink.open = true;
    theLink.phase = JoinPhase::Pinging;
    theLink.pingStartNs = linkClockNs();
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
    if (theLink.phase == JoinPhase::Pinging) {
      sayHelloWhenMeasured(linkClockNs());
    }
    while (theLink.open && takeDatagram(datagram)) {
      const LinkResult result = joinerPacket(datagram, settings, problem);
      if (result != LinkResult::Waiting) {
        return result;
      }
    }
    if (linkClockNs() >= sliceEnd) {
      break;
    }
    const int64_t nextPing = theLink.pingStartNs + theLink.pingsSent * pingSpacingNs;
    const int64_t wakeAt =
        theLink.phase == JoinPhase::Pinging ? std::min(sliceEnd, nextPing) : sliceEnd;
    webOnlineWait(msUntil(wakeAt));
  }
  if (linkClockNs() < theLink.deadlineNs) {
    return LinkResult::Waiting;
  }
  switch (theLink.phase) {
    case JoinPhase::Connecting:
      problem = "the host could not be reached";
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

bool openWebrtc(const LinkRequest& request, std::string& problem) {
  theLink = Link{};
  theLink.role = request.role;
  theLink.program = request.program;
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
