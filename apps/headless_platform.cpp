#include "apps/headless_platform.h"

#include "platform/platform.h"

namespace {

void noPause(int32_t) {}

}  // namespace

void usePlatformWithoutPauses() {
  static Platform withoutPauses;
  withoutPauses = platform();
  withoutPauses.pause = noPause;
  usePlatform(withoutPauses);
}
