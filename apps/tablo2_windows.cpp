// Tablo2 on Windows: logo, window title and DirectSound's sound.
// The Windows platform in force, then the shared entry.

#include "apps/command_line.h"
#include "apps/editions.h"
#include "platform/windows/windows_platform.h"

int main() {
  useWindowsPlatform();
  WindowsArguments arguments = windowsArguments();
  runProgram(tablo2Edition, arguments.count(), arguments.values.data());
}
