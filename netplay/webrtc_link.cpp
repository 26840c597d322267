#include "netplay/webrtc_link.h"

#include <emscripten.h>

#include <algorithm>
#include <array>
#include <span>

// The page's side is window.tabloOnline (site/online.js); without it (under node, or a page
// without online play) the link does not open.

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

// The next datagram into `out` (its arrival time, in ms of performance.now(), at `atMs`); its
// size, or -1 when none is waiting. One too large for `out` is dropped and counts as 0 bytes.
EM_JS(int, webOnlineTake, (uint8_t* out, int capacity, double* atMs), {
  var online = window["tabloOnline"];
  var datagram = online["take"]();
  if (!datagram) return -1;
  HEAPF64[atMs >> 3] = datagram["ms"];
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

void (*pageService)() = nullptr;

}  // namespace

// Called by the page (site/online.js) between the game's steps.
extern "C" EMSCRIPTEN_KEEPALIVE void tabloServeLink() {
  if (pageService != nullptr) {
    pageService();
  }
}

namespace {

enum OnlineState : int32_t { Waiting = 0, Open = 1, Closed = 2, Failed = 3 };

constexpr int32_t pingCount = 5;
constexpr int64_t pingSpacingNs = 20 * nsPerMs;
constexpr int32_t longestWaitMs = 50;
constexpr size_t problemBytes = 256;
constexpr double nsPerPageMs = 1e6;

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
  double atMs = 0;
  const int size =
      webOnlineTake(datagram.bytes.data(), static_cast<int>(datagram.bytes.size()), &atMs);
  if (size < 0) {
    return false;
  }
  datagram.size = static_cast<size_t>(size);
  datagram.atNs = static_cast<int64_t>(atMs * nsPerPageMs);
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

// The page's state once it is not Waiting, or Waiting at the deadline.
int32_t awaitConnection(int64_t deadlineNs) {
  int32_t state = webOnlineState();
  while (state == Waiting && linkClockNs() < deadlineNs) {
    webOnlineWait(msUntil(deadlineNs));
    state = webOnlineState();
  }
  return state;
}

// The friend starts its frames when the settings reach it, half a round trip after they left;
// the host starts as late, so that both sides' frames fall together from the first. What comes
// meanwhile stays queued for the lockstep.
void waitHalfRoundTrip(const NetLink& link) {
  const int64_t deadline = linkClockNs() + std::min(link.roundTripNs, 2'000 * nsPerMs) / 2;
  while (linkClockNs() < deadline) {
    emscripten_sleep(static_cast<unsigned>(msUntil(deadline)));
  }
}

LinkResult refuseCandidate(NetLink& link, bool otherVersion) {
  Packet refusal;
  refusal.kind = PacketKind::Refuse;
  refusal.reason =
      static_cast<uint8_t>(otherVersion ? RefuseReason::Version : RefuseReason::OtherProgram);
  sendPacket(refusal, true);
  webOnlineTurnAway();
  link.open = false;
  link.problem = otherVersion ? "turned away a player who runs another version"
                              : "turned away a player who runs the other program";
  return LinkResult::Refused;
}

// The host's answer to one handshake packet of its friend; Ok once it has let the friend in.
LinkResult answerCandidate(NetLink& link, const Packet& packet, GameSettings& settings) {
  if (packet.kind == PacketKind::Ping) {
    Packet pong = packet;
    pong.kind = PacketKind::Pong;
    sendPacket(pong, false);
    return LinkResult::TimedOut;
  }
  if (packet.kind != PacketKind::Hello) {
    return LinkResult::TimedOut;
  }
  const bool otherVersion = packet.version != netplayVersion;
  if (otherVersion || packet.program != link.program) {
    return refuseCandidate(link, otherVersion);
  }
  link.roundTripNs = int64_t{packet.roundTripUs} * 1000;
  settings.inputDelay = inputDelayForRoundTrip(link.roundTripNs);
  Packet accept;
  accept.kind = PacketKind::Accept;
  accept.settings = settings;
  sendPacket(accept, true);
  webOnlineAccepted();
  waitHalfRoundTrip(link);
  return LinkResult::Ok;
}

constexpr int64_t refusedTrip = -2;

// Pings the host a few times; the median round trip of the answers, -1 without any, or
// refusedTrip when the host refused.
int64_t measureRoundTrip(NetLink& link, int64_t deadline) {
  std::array<int64_t, pingCount> trips{};
  int32_t answers = 0;
  int32_t sent = 0;
  int64_t nextPing = linkClockNs();
  Datagram datagram;
  while (answers < pingCount && linkClockNs() < deadline) {
    if (linkClockNs() >= nextPing) {
      Packet ping;
      ping.kind = PacketKind::Ping;
      ping.sequence = static_cast<uint32_t>(sent++);
      ping.stamp = linkClockNs();
      sendPacket(ping, false);
      nextPing += pingSpacingNs;
    }
    if (webOnlineState() != Open) {
      link.open = false;
      return -1;
    }
    if (!takeDatagram(datagram)) {
      webOnlineWait(static_cast<int>(std::max<int64_t>(1, (nextPing - linkClockNs()) / nsPerMs)));
      continue;
    }
    Packet pong;
    if (!decodeHandshake(datagram, pong)) {
      continue;
    }
    if (pong.kind == PacketKind::Refuse) {
      return refusedTrip;
    }
    if (pong.kind == PacketKind::Pong && static_cast<int32_t>(pong.sequence) < sent) {
      trips[static_cast<size_t>(answers++)] = datagram.atNs - pong.stamp;
    }
  }
  if (answers == 0) {
    return -1;
  }
  std::sort(trips.begin(), trips.begin() + answers);
  return trips[static_cast<size_t>(answers / 2)];
}

const char* refusalText(RefuseReason reason) {
  switch (reason) {
    case RefuseReason::Version:
      return "the host runs another version";
    case RefuseReason::OtherProgram:
      return "the host runs the other program";
    case RefuseReason::Busy:
      break;
  }
  return "the host refused: a game is already on";
}

void sendOutgoing(NetLink& link, Lockstep& lockstep) {
  if (link.open) {
    for (const OutgoingPacket& out : lockstep.outgoing) {
      sendBytes(std::span(out.bytes).first(out.size), out.reliable);
    }
  }
  lockstep.outgoing.clear();
}

}  // namespace

int64_t linkClockNs() {
  return static_cast<int64_t>(emscripten_get_now() * nsPerPageMs);
}

LinkResult openHostLink(NetLink& link, const char* /*address*/, uint16_t /*port*/,
                        uint8_t program) {
  link = NetLink{};
  link.role = NetRole::Host;
  link.program = program;
  if (webOnlineRole() != static_cast<int>(NetRole::Host)) {
    link.problem = "online play starts from the page's \"Online spielen\"";
    return LinkResult::Failed;
  }
  return LinkResult::Ok;
}

LinkResult acceptJoiner(NetLink& link, GameSettings& settings, int64_t timeoutNs) {
  const int64_t deadline = linkClockNs() + timeoutNs;
  Datagram datagram;
  while (linkClockNs() < deadline) {
    const int32_t state = awaitConnection(deadline);
    if (state == Failed) {
      link.problem = pageProblem();
      return LinkResult::Failed;
    }
    link.open = state == Open;
    if (!link.open) {
      continue;
    }
    if (!takeDatagram(datagram)) {
      webOnlineWait(msUntil(deadline));
      continue;
    }
    Packet packet;
    if (!decodeHandshake(datagram, packet)) {
      continue;
    }
    const LinkResult answer = answerCandidate(link, packet, settings);
    if (answer != LinkResult::TimedOut) {
      return answer;
    }
  }
  link.problem = "no one joined in time";
  return LinkResult::TimedOut;
}

LinkResult openJoinLink(NetLink& link, const char* /*hostName*/, uint16_t /*port*/, uint8_t program,
                        int64_t timeoutNs) {
  link = NetLink{};
  link.role = NetRole::Joiner;
  link.program = program;
  if (webOnlineRole() != static_cast<int>(NetRole::Joiner)) {
    link.problem = "online play joins from a link to the host's page";
    return LinkResult::Failed;
  }
  const int64_t deadline = linkClockNs() + timeoutNs;
  const int32_t state = awaitConnection(deadline);
  if (state != Open) {
    link.problem = state == Failed ? pageProblem() : "the host could not be reached";
    return state == Failed ? LinkResult::Failed : LinkResult::TimedOut;
  }
  link.open = true;
  link.roundTripNs = measureRoundTrip(link, deadline);
  if (link.roundTripNs == refusedTrip) {
    link.problem = "the host refused: a game is already on";
    return LinkResult::Refused;
  }
  if (link.roundTripNs < 0) {
    link.problem = "the host did not answer";
    return LinkResult::TimedOut;
  }
  return LinkResult::Ok;
}

LinkResult joinGame(NetLink& link, GameSettings& settings, int64_t timeoutNs) {
  Packet hello;
  hello.kind = PacketKind::Hello;
  hello.roundTripUs = static_cast<uint32_t>(std::min<int64_t>(link.roundTripNs / 1000, 1 << 30));
  hello.program = link.program;
  sendPacket(hello, true);
  const int64_t deadline = linkClockNs() + timeoutNs;
  Datagram datagram;
  while (linkClockNs() < deadline) {
    if (webOnlineState() != Open) {
      link.open = false;
      link.problem = "the host went away";
      return LinkResult::Refused;
    }
    if (!takeDatagram(datagram)) {
      webOnlineWait(msUntil(deadline));
      continue;
    }
    Packet packet;
    if (!decodeHandshake(datagram, packet)) {
      continue;
    }
    if (packet.kind == PacketKind::Accept) {
      settings = packet.settings;
      webOnlineJoined();
      return LinkResult::Ok;
    }
    if (packet.kind == PacketKind::Refuse) {
      link.problem = refusalText(static_cast<RefuseReason>(packet.reason));
      return LinkResult::Refused;
    }
  }
  link.problem = "the host did not answer the hello";
  return LinkResult::TimedOut;
}

void pumpLink(NetLink& link, Lockstep& lockstep, int32_t waitMs) {
  sendOutgoing(link, lockstep);
  if (waitMs > 0) {
    waitForDatagram(link, waitMs);
  }
  Datagram datagram;
  while (takeDatagram(datagram)) {
    receiveDatagram(lockstep, std::span(datagram.bytes).first(datagram.size), datagram.atNs);
  }
  if (link.open && webOnlineState() != Open) {
    link.open = false;
    losePeer(lockstep);
  }
  serviceLockstep(lockstep, linkClockNs());
  sendOutgoing(link, lockstep);
}

void serveLinkBetweenSteps(void (*serve)()) {
  pageService = serve;
  webOnlineServeFromPage();
}

void waitForDatagram(const NetLink& /*link*/, int32_t waitMs) {
  webOnlineWait(std::max(0, waitMs));
}

void closeLink(NetLink& link, Lockstep* lockstep, int32_t /*waitMs*/) {
  if (lockstep != nullptr) {
    sendOutgoing(link, *lockstep);
  }
  webOnlineClose();
  link.open = false;
}
