#pragma once

// Old names of the headless platform (platform/headless/headless_platform.h), kept only for
// the record/replay code and its tests until they use the new ones; nothing new uses them.

#include <cstdint>
#include <initializer_list>

#include "platform/headless/headless_platform.h"

struct PresenterBackend {};
inline constexpr PresenterBackend memoryPresenter{};

// Only the headless platform can be chosen by its old name.
inline void usePresenterBackends(std::initializer_list<const PresenterBackend*> chosen) {
  if (chosen.size() == 1 && *chosen.begin() == &memoryPresenter) {
    useHeadlessPlatform();
  }
}

inline int64_t memoryPresenterRetraces() {
  return headlessRetraces();
}
