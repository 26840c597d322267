// The program with logo, window title and sound.
// It runs on the desktop platform, its windows named after its desktop entry.

#include "apps/command_line.h"
#include "apps/editions.h"
#include "netplay/enet_link.h"
#include "platform/desktop/desktop_platform.h"

int main(int argc, char** argv) {
  useDesktopPlatform();
  useNetworkTransport(enetTransport);
  nameWindowsAfterDesktopEntry(tablo2Edition.desktopName);
  runProgram(tablo2Edition, argc, argv);
}
