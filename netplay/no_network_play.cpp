#include <cerrno>
#include <cstdio>

#include "netplay/network_play.h"
#include "platform/program_exit.h"
#include "platform/system.h"

// A build without network play (one without a link): --host and --join end the program with a
// message, as a command line it cannot follow.

namespace {

constexpr int32_t unavailableStatus = 2;

}  // namespace

void prepareNetworkPlay(const NetworkPlayRequest& request) {
  if (request.role == NetworkRole::None) {
    return;
  }
  std::fprintf(stderr, "%s: this build of the game has no network play\n", runningProgramName());
  endProgram(unavailableStatus);
}
