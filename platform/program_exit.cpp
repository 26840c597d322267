#include "platform/program_exit.h"

#include <cstdlib>
#include <vector>

namespace {

std::vector<void (*)()>& cleanups() {
  static std::vector<void (*)()> registered;
  return registered;
}

int32_t endingStatus = 0;

}  // namespace

void atProgramEnd(void (*cleanup)()) {
  for (auto* known : cleanups()) {
    if (known == cleanup) {
      return;
    }
  }
  cleanups().push_back(cleanup);
}

void endProgram(int32_t status) {
  endingStatus = status;
  auto& registered = cleanups();
  while (!registered.empty()) {
    auto* cleanup = registered.back();
    registered.pop_back();
    cleanup();
  }
  std::exit(status);
}

int32_t programEndStatus() {
  return endingStatus;
}
