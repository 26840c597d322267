// Tablo2 in the page and under node: the web platform wired in, then the shared entry.

#include "apps/command_line.h"
#include "apps/editions.h"
#include "platform/web/web_wiring.h"

int main(int argc, char** argv) {
  wireWebPlatform();
  runProgram(tablo2Edition, argc, argv);
}
