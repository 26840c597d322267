// Tablo on Windows: the older silent program.
// The Windows platform in force, then the shared entry.

#include "apps/command_line.h"
#include "apps/editions.h"
#include "platform/windows/windows_platform.h"

int main() {
  useWindowsPlatform();
  WindowsArguments arguments = windowsArguments();
  runProgram(tabloEdition, arguments.count(), arguments.values.data());
}
