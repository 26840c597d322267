#include "game/edition.h"

namespace {

const Edition* chosenEdition = nullptr;

}  // namespace

const Edition& edition() {
  return *chosenEdition;
}

void setEdition(const Edition& chosen) {
  chosenEdition = &chosen;
}
