// Tablo in the page and under node: the web platform in force, then the shared entry.

#include "apps/command_line.h"
#include "apps/editions.h"
#include "apps/web_touch_field.h"
#include "platform/web/web_platform.h"

int main(int argc, char** argv) {
  usePlatform(webPlatform);
  steerWebTouchBy(touchFieldOfGame);
  runProgram(tabloEdition, argc, argv);
}
