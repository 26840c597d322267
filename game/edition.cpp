#include "game/edition.h"

namespace {

const Edition* chosenEdition = nullptr;

void takeNoSlots() {}
void takeAnyFormat(uint16_t, uint32_t, uint16_t) {}
int32_t openNothing(void*) {
  return 0;
}
int32_t loadNothing(int32_t, const char*, int32_t) {
  return 0;
}
int32_t playNothing(int32_t) {
  return 0;
}
int32_t playNothingIfIdle(int32_t, int32_t) {
  return 0;
}
int32_t closeNothing() {
  return 0;
}

}  // namespace

const Edition& edition() {
  return *chosenEdition;
}

void setEdition(const Edition& chosen) {
  chosenEdition = &chosen;
}

constinit const SoundService silentSound = {
    .createSlots = takeNoSlots,
    .setFormat = takeAnyFormat,
    .open = openNothing,
    .load = loadNothing,
    .play = playNothing,
    .playIfIdle = playNothingIfIdle,
    .close = closeNothing,
};
