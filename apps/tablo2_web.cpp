// Tablo2 in the page and under node: the web platform and the page's link for online play in
// force, then the shared entry.

#include "apps/command_line.h"
#include "apps/editions.h"
#include "apps/web_touch_field.h"
#include "netplay/webrtc_link.h"
#include "platform/web/web_platform.h"

int main(int argc, char** argv) {
  usePlatform(webPlatform);
  useNetworkTransport(webrtcTransport);
  steerWebTouchBy(touchFieldOfGame);
  runProgram(tablo2Edition, argc, argv);
}
