#include "netplay/network_play.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "display/notice_line.h"
#include "display/screen.h"
#include "game/bats.h"
#include "game/constants.h"
#include "input/input.h"
#include "netplay/lockstep.h"
#include "netplay/transport.h"
#include "pacing/frame_pacing.h"
#include "pacing/frame_stats.h"
#include "platform/display_lost.h"
#include "platform/platform.h"
#include "platform/program_exit.h"
#include "platform/system.h"
#include "record/journal.h"
#include "record/run_summary.h"

// Where the transport can wait for datagrams on a thread of its own, the link is pumped by a
// thread of its own, so that datagrams are taken (and their arrival timed, which the pacing
// needs) while the game's thread waits for a retrace or sleeps; the transport is called only
// with `lock` held, and the link thread waits for datagrams without it. Where it cannot (the
// page), the game's thread pumps the link in its pauses and while it waits for the peer, and
// the page pumps it (serveLinkFromPage) while the game waits for a retrace or sleeps.

namespace {

constexpr int32_t networkProblemStatus = 2;
constexpr int32_t givenUpStatus = 0;  // Escape while the host waits for a joiner
// While the link is made, each side looks at its window this often.
constexpr int64_t handshakeSliceNs = 20 * nsPerMs;
// The line that says so, under the first question's line.
constexpr int32_t noticeRow = playfieldPromptRow + 2;
constexpr int32_t noticeColumn = playfieldPromptColumn;
constexpr int32_t serviceWaitMs = 1;  // the link thread's longest wait for a datagram
constexpr auto stallCheck = std::chrono::milliseconds(1);
constexpr int32_t pauseSliceMs = 10;  // a pause looks at the link this often
// A wait for a key steps this often: the other side's keys come only with the steps.
constexpr int32_t keyWaitStepMs = 25;
// At the end: how long to stay for the peer to have all of this side's inputs.
constexpr int64_t finishTimeoutNs = 5'000 * nsPerMs;
constexpr int32_t byeWaitMs = 1'000;
// Folds the frame count into a picture's digest, so that games whose frames went apart differ.
constexpr uint64_t frameDigestMix = 0x9E3779B97F4A7C15;

// The frame count at a step whose digest was sent, for naming the frame of a difference.
struct DigestStep {
  int32_t step = -1;
  int64_t frame = 0;
};

struct Session {
  NetworkRole role = NetworkRole::None;
  uint8_t program = 0;
  std::string hostName;
  uint16_t port = 0;
  const Platform* inner = nullptr;  // the platform the game would have used
  Platform wrapped{};               // the same, with pauses that watch the link
  const NetTransport* link = nullptr;

  // Guarded by `lock` once the link thread runs.
  std::mutex lock;
  std::condition_variable changed;  // inputs came in, or the status changed
  Lockstep ls;

  std::thread service;
  std::atomic<bool> stopping{false};
  bool connected = false;
  bool pageMayServe = false;  // no link thread: the game waits, and the page may pump the link

  // The game's thread only.
  FrameInput carried;  // the live input not yet submitted
  bool carrying = false;
  FrameInput lastSeen;
  bool lastWasFrame = false;
  int64_t frames = 0;  // Frame ticks so far
  std::array<DigestStep, digestSlots> digestSteps{};
};

// Made when network play is asked for; the program's end joins its link thread
// (finishNetworkPlay) before the session goes with the program's other module state.
std::unique_ptr<Session> session;
const NetTransport* chosenTransport = nullptr;

bool linkThreaded(const Session& s) {
  return s.link->waitForDatagram != nullptr;
}

NetworkFrameStats& networkStats() {
  return programFrameStats().network;
}

// --- Ending ------------------------------------------------------------------------------

[[noreturn]] void endForProblem(const std::string& problem) {
  clearNoticeLine();
  std::fprintf(stderr, "%s: %s\n", runningProgramName(), problem.c_str());
  std::fflush(stderr);
  noteRunEnd(RunEnd::NetworkProblem, problem);
  endProgram(networkProblemStatus);
}

// Why the lockstep stopped; a difference names the game's frame rather than the step.
std::string problemOf(const Session& s) {
  if (s.ls.status == LockstepStatus::Desync) {
    const DigestStep& at =
        s.digestSteps[static_cast<size_t>((s.ls.desyncFrame / digestIntervalFrames) % digestSlots)];
    if (at.step == s.ls.desyncFrame) {
      return "the two games went apart at frame " + std::to_string(at.frame);
    }
  }
  return lockstepProblem(s.ls);
}

// A peer gone or games gone apart end the program at once, wherever the game's thread waits;
// a peer that said bye is looked at when its inputs run out.
void endIfPeerLost(Session& s) {
  std::string problem;
  {
    std::lock_guard guard(s.lock);
    const LockstepStatus status = s.ls.status;
    if (status == LockstepStatus::PeerGone || status == LockstepStatus::LinkClosed ||
        status == LockstepStatus::Desync) {
      problem = problemOf(s);
    }
  }
  if (!problem.empty()) {
    endForProblem(problem);
  }
}

// Stays until the peer has all of this side's inputs, so that it can play its last frames too.
void waitUntilPeerHasAll(Session& s) {
  const int64_t deadline = linkClockNs() + finishTimeoutNs;
  int64_t nextFlush = 0;
  Lockstep& ls = s.ls;
  while (ls.peerAck < ls.nextFrame && ls.status == LockstepStatus::Running &&
         linkClockNs() < deadline) {
    if (linkClockNs() >= nextFlush) {
      flushInputs(ls, linkClockNs());
      nextFlush = linkClockNs() + inputResendNs;
    }
    s.link->pump(ls, 1);
  }
}

// At the program's end, however it comes: the link thread stops, the peer gets the inputs it
// lacks and a bye (unless it is gone), and the link closes.
void finishNetworkPlay() {
  Session& s = *session;
  s.stopping = true;
  if (s.service.joinable()) {
    s.service.join();
  }
  if (!s.connected) {
    s.link->close(nullptr, 0);
    return;
  }
  const bool ended = programEndStatus() == 0;
  if (ended && s.ls.status == LockstepStatus::Running) {
    waitUntilPeerHasAll(s);
  }
  const bool gone =
      s.ls.status == LockstepStatus::PeerGone || s.ls.status == LockstepStatus::LinkClosed;
  if (!gone) {
    sayBye(s.ls, ended ? ByeReason::Ended : ByeReason::Failed);
  }
  s.link->close(&s.ls, gone ? 0 : byeWaitMs);
}

// --- The link thread -------------------------------------------------------------------

void serviceLink() {
  Session& s = *session;
  while (!s.stopping) {
    s.link->waitForDatagram(serviceWaitMs);
    std::lock_guard guard(s.lock);
    const int32_t remoteEnd = s.ls.remoteEnd;
    const int32_t peerAck = s.ls.peerAck;
    const LockstepStatus status = s.ls.status;
    s.link->pump(s.ls, 0);
    if (s.ls.remoteEnd != remoteEnd || s.ls.peerAck != peerAck || s.ls.status != status) {
      s.changed.notify_all();
    }
  }
}

// --- Making the link -------------------------------------------------------------------

bool brings(const FrameInput& input, int32_t code) {
  return std::find(input.keys.begin(), input.keys.begin() + input.keyCount, code) !=
         input.keys.begin() + input.keyCount;
}

// What the player did since the last step, added to what is still to go out: the keys typed
// in order, a key held at any of the ticks counts as held, the latest clock and focus.
void carry(Session& s, const FrameInput& live) {
  if (!s.carrying) {
    s.carried = live;
    s.carrying = true;
    return;
  }
  for (int32_t i = 0; i < live.keyCount; ++i) {
    addFrameKey(s.carried, live.keys[static_cast<size_t>(i)]);
  }
  s.carried.held |= live.held;
  s.carried.ticks = live.ticks;
  s.carried.focused = live.focused;
}

// Between the handshake's slices: the window is shown and looked at. What the player types
// goes into the first steps (an answer to the first question, say); Escape gives up.
void lookAtWindow(Session& s) {
  endIfDisplayLost();
  s.inner->pause(1);  // shows what was drawn: the notice line
  FrameInput typed;
  s.inner->takeInput(typed);
  typed.ticks = s.inner->clock();
  carry(s, typed);
  if (brings(typed, escapeKey)) {
    clearNoticeLine();
    endProgram(givenUpStatus);
  }
}

// The host's wait for its opponent, and the joiner's way in, with a line on the screen that
// says what the program waits for.
void makeLink(Session& s, GameSettings& settings) {
  const bool host = s.role == NetworkRole::Host;
  const LinkRequest request{host ? NetRole::Host : NetRole::Joiner, host ? "" : s.hostName, s.port,
                            s.program};
  std::string problem;
  if (!s.link->open(request, problem)) {
    endForProblem(problem);
  }
  const std::string port = std::to_string(s.port);
  if (host && s.link->namesPort) {
    std::fprintf(stderr, "%s: waiting for the other player on port %s\n", runningProgramName(),
                 port.c_str());
    std::fflush(stderr);
    showNoticeLine(noticeRow, noticeColumn, "Warte auf Mitspieler an Port " + port + " ...");
  } else if (host) {
    showNoticeLine(noticeRow, noticeColumn, "Warte auf Mitspieler ...");
  } else if (s.link->namesPort) {
    showNoticeLine(noticeRow, noticeColumn, "Verbinde mit " + s.hostName + ":" + port + " ...");
  } else {
    showNoticeLine(noticeRow, noticeColumn, "Verbinde ...");
  }
  // The clock of the steps before the input delay: the first reading, so that the game's
  // clock never runs backwards.
  settings.startTicks = s.carried.ticks;
  for (;;) {
    const LinkResult result = s.link->handshake(settings, handshakeSliceNs, problem);
    if (result == LinkResult::Ok) {
      break;
    }
    if (result == LinkResult::Failed || (result == LinkResult::Refused && !host)) {
      endForProblem(problem);
    }
    if (result == LinkResult::Refused) {
      std::fprintf(stderr, "%s: %s\n", runningProgramName(), problem.c_str());
      std::fflush(stderr);
    }
    lookAtWindow(s);
  }
  clearNoticeLine();
}

// --- The page's service of the link ------------------------------------------------------

// With no link thread (the page), the browser does its work: it calls this for each datagram
// that comes in and every few milliseconds while the game waits for a retrace or sleeps, so that
// datagrams are taken, acknowledged and their copies sent as they would be by the thread. While
// the game is at a step it pumps the link itself, and the page may not.
void serveLinkFromPage() {
  Session& s = *session;
  if (s.connected && s.pageMayServe) {
    s.link->pump(s.ls, 0);
  }
}

RetraceWait waitRetraceServedByPage() {
  Session& s = *session;
  s.pageMayServe = true;
  const RetraceWait waited = s.inner->waitRetrace();
  s.pageMayServe = false;
  return waited;
}

void pauseServedByPage(int32_t ms) {
  Session& s = *session;
  s.pageMayServe = s.connected;
  s.inner->pause(ms);
  s.pageMayServe = false;
}

void connect(Session& s) {
  GameSettings settings;
  makeLink(s, settings);
  startLockstep(s.ls, s.role == NetworkRole::Host ? NetRole::Host : NetRole::Joiner, settings,
                linkClockNs());
  networkStats().playing = true;
  networkStats().inputDelay = settings.inputDelay;
  s.connected = true;
  if (linkThreaded(s)) {
    s.service = std::thread(serviceLink);
  } else if (s.link->serveBetweenSteps != nullptr) {
    s.link->serveBetweenSteps(serveLinkFromPage);
  }
}

// --- Steps -----------------------------------------------------------------------------

uint64_t screenDigest(int64_t frame) {
  const ScreenContext* screen = currentScreen();
  const uint64_t picture = screen != nullptr ? pictureDigest(*screen) : 0;
  return picture ^ (static_cast<uint64_t>(frame) * frameDigestMix);
}

void countStall(int64_t stallNs) {
  NetworkFrameStats& stats = networkStats();
  ++stats.stalledFrames;
  stats.longestStallMs = std::max(stats.longestStallMs, double(stallNs) / double(nsPerMs));
}

// Every 60th step, the digest of this side's picture goes to the peer to be compared.
bool compareDigest(Session& s, int32_t step, int64_t frame) {
  if (step % digestIntervalFrames != 0) {
    return true;
  }
  s.digestSteps[static_cast<size_t>((step / digestIntervalFrames) % digestSlots)] = {step, frame};
  submitFrameDigest(s.ls, step, screenDigest(frame));
  s.link->pump(s.ls, 0);
  return s.ls.status != LockstepStatus::Desync;
}

// While the game's thread waits for the peer: the link thread tells when something came in,
// or, without one, this thread takes what comes itself.
void awaitPeer(Session& s, std::unique_lock<std::mutex>& guard) {
  if (linkThreaded(s)) {
    s.changed.wait_for(guard, stallCheck);
  } else {
    s.link->pump(s.ls, 1);
  }
}

// A step that cannot be played ends the game; the wait before counts as a stall, so that the
// statistics show how long the last frame waited for a peer that went.
bool endStep(Session& s, bool frameTick, int64_t waitedSince, std::string& problem) {
  if (frameTick && waitedSince >= 0) {
    countStall(linkClockNs() - waitedSince);
  }
  problem = problemOf(s);
  return false;
}

// One step: what this side's player did goes out, and the merged input of both players for
// the step comes back, once the peer's part is in. False with the problem when it cannot be
// played.
bool playStep(Session& s, bool frameTick, FrameInput& merged, std::string& problem) {
  std::unique_lock guard(s.lock);
  const int64_t frame = s.frames + (frameTick ? 1 : 0);
  const int64_t asked = linkClockNs();
  bool stalled = false;
  while (!submitLocalInput(s.ls, s.carried, linkClockNs())) {
    if (s.ls.status != LockstepStatus::Running) {
      return endStep(s, frameTick, asked, problem);
    }
    stalled = true;
    awaitPeer(s, guard);
  }
  s.carrying = false;
  s.link->pump(s.ls, 0);
  const int32_t step = s.ls.nextFrame;
  while (!takeFrameInput(s.ls, linkClockNs(), merged)) {
    // After the peer's bye its inputs run out only when it did not end as this side does.
    if (s.ls.status != LockstepStatus::Running) {
      return endStep(s, frameTick, asked, problem);
    }
    stalled = true;
    awaitPeer(s, guard);
  }
  if (!frameTick) {
    restartMargins(s.ls);
  } else if (stalled) {
    countStall(linkClockNs() - asked);
  }
  if (!compareDigest(s, step, frame)) {
    problem = problemOf(s);
    return false;
  }
  return true;
}

FrameInput nothingNew(const FrameInput& last) {
  FrameInput quiet = last;
  quiet.keys = {};
  quiet.keyCount = 0;
  return quiet;
}

// The input hook: every tick's live input in, the input both games see out (to the journal).
FrameInput networkTick(const FrameInput& live, InputTick tick) {
  Session& s = *session;
  carry(s, live);
  if (!s.connected) {
    connect(s);
  }
  const bool frameTick = tick == InputTick::Frame;
  FrameInput seen;
  if (!frameTick && s.lastWasFrame) {
    seen = nothingNew(s.lastSeen);
  } else {
    std::string problem;
    if (!playStep(s, frameTick, seen, problem)) {
      endForProblem(problem);
    }
  }
  s.lastWasFrame = frameTick;
  s.lastSeen = seen;
  if (frameTick) {
    ++s.frames;
  }
  return journalInput(seen, tick);
}

// The retrace hold: now and then a retrace passes without a frame, to keep in step.
bool letRetracePass() {
  Session& s = *session;
  if (!s.connected) {
    return false;
  }
  std::lock_guard guard(s.lock);
  const bool pass = shouldLetRetracePass(s.ls);
  if (pass) {
    ++networkStats().retracesLetPass;
  }
  return pass;
}

// The platform's pause, in slices that look at the link between them.
void pauseWatchingLink(int32_t ms) {
  Session& s = *session;
  const int64_t end = s.inner->clock() + int64_t{ms} * nsPerMs;
  for (int64_t left = end - s.inner->clock(); left > 0 && !displayLost();
       left = end - s.inner->clock()) {
    const int64_t sliceMs = std::min<int64_t>((left + nsPerMs - 1) / nsPerMs, pauseSliceMs);
    pauseServedByPage(static_cast<int32_t>(sliceMs));
    if (s.connected && !linkThreaded(s)) {
      std::lock_guard guard(s.lock);
      s.link->pump(s.ls, 0);
    }
    if (s.connected) {
      endIfPeerLost(s);
    }
  }
}

// The platform's wait for a key, as a pause: this side's keys alone would not end it, as the
// other side's come in the steps that the ticks after the pause take.
void awaitKeyWatchingLink(int32_t ms) {
  pauseWatchingLink(ms == untilKeyArrives ? keyWaitStepMs : std::min(ms, keyWaitStepMs));
}

}  // namespace

void useNetworkTransport(const NetTransport& transport) {
  chosenTransport = &transport;
}

void prepareNetworkPlay(const NetworkPlayRequest& request) {
  if (request.role == NetworkRole::None) {
    return;
  }
  if (chosenTransport == nullptr) {
    std::fprintf(stderr, "%s: this build of the game has no network play\n", runningProgramName());
    endProgram(networkProblemStatus);
  }
  session = std::make_unique<Session>();
  Session& s = *session;
  s.link = chosenTransport;
  s.role = request.role;
  s.program = request.program;
  s.hostName = request.hostName;
  s.port = request.port;
  s.inner = &platform();
  s.wrapped = *s.inner;
  s.wrapped.pause = pauseWatchingLink;
  s.wrapped.awaitKey = awaitKeyWatchingLink;
  if (s.link->serveBetweenSteps != nullptr) {
    s.wrapped.waitRetrace = waitRetraceServedByPage;
  }
  usePlatform(s.wrapped);
  setInputJournal(networkTick);
  holdRetracesWith(letRetracePass);
  setTwoPlayers(true);
  atProgramEnd(finishNetworkPlay);
}
