#include "platform/message_box.h"
#include "platform/web/web_platform.h"

// The error box of the message box interface, shown in the page. The page has one thread,
// so every box is shown here and no route is needed.

void showErrorBox(void* owner, const char* text, const char* caption) {
  webPlatform.showMessageBox(owner, text, caption);
}

void showErrorBoxHere(void* owner, const char* text, const char* caption) {
  webPlatform.showMessageBox(owner, text, caption);
}

void setErrorBoxRoute(ErrorBoxRoute /*route*/) {}
