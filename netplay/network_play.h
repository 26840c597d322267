#pragma once

// Network play: two programs run the same game in lockstep over a transport (ENet on the
// desktop, netplay/transport.h). The host
// plays the left bat and the joiner the right one, each with the arrow keys or W, A, S, D.
//
// The link is made at the game's first input tick, once the window is open: the host waits
// for one joiner (its window shows the first question meanwhile), the joiner connects. From
// then on the input of every tick that takes input is the merged input of both players (see
// merge.h): the host's typed keys answer the questions on both sides, the host's
// timer reading runs both games. A Poll tick right after a Frame tick (the short pause each
// frame begins with) takes no step of its own: it brings nothing new, and what the player
// did meanwhile goes with the next step. So the game steps once per frame in play, and every
// tick of a prompt or a pause is a step. The merged input then goes on to the journal, so a
// recording on either side holds what both games saw.
//
// While the link is made, a line under the first question says what the program waits for
// ("Warte auf Mitspieler an Port N ...", "Verbinde mit HOST:PORT ..."); it goes when the game
// starts, leaving the picture as it was. Every 60th step both sides compare digests of their
// pictures. A peer not heard from for 5 s, a connection the link says was closed, pictures
// that differ, or a peer that stopped with an error end the program with a message and status
// 2. At the end the program stays until the peer has all its inputs, then says bye.

#include <cstdint>
#include <string>

// Playing against a second program over the network: --host [PORT] or --join HOST[:PORT].
enum class NetworkRole { None, Host, Join };

// The port a host listens on and a joiner connects to when the command line names none.
constexpr uint16_t defaultNetworkPort = 28753;

// What the command line asked of network play.
struct NetworkPlayRequest {
  NetworkRole role = NetworkRole::None;
  std::string hostName;  // Join: the host's name or address
  uint16_t port = defaultNetworkPort;
  uint8_t program = 0;  // which program this is: a host lets in only a joiner of its own
};

struct NetTransport;

// The transport network play runs over; a program's entry chooses it before the game starts.
// Without one, --host and --join end the program with a message.
void useNetworkTransport(const NetTransport& transport);

// With a role: puts network play in force, before the game starts. Does nothing otherwise.
void prepareNetworkPlay(const NetworkPlayRequest& request);
