#include "apps/program_identity.h"

ProgramId programOf(const Edition& edition) {
  return edition.startUp == StartUpOrder::Silent ? ProgramId::Tablo : ProgramId::Tablo2;
}

const char* programName(ProgramId program) {
  return program == ProgramId::Tablo ? "Tablo" : "Tablo2";
}
