// A window manager for the tests that lets the first map request of each window go unanswered
// and maps the window at its next one, as a busy or faulty one may do. Otherwise it does the
// least a client can rely on: it names itself on the root window (the desktop standard's check
// window) and grants every change of size and place asked for. Windows are not framed.
//
// It prints one line per map request to standard output, "ignored 0x..." or "mapped 0x...",
// so that a test can see that the window it watched met the lost request.
//
// Usage: forgetful_window_manager (on the display named by DISPLAY; runs until killed)

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <set>

namespace {

bool otherManagerFound = false;

int onStartError(Display* /*display*/, XErrorEvent* error) {
  if (error->error_code == BadAccess) {
    otherManagerFound = true;
  }
  return 0;
}

// The check window: a child of the root that names itself, and its name.
void nameSelf(Display* display, Window root) {
  Window check = XCreateSimpleWindow(display, root, -1, -1, 1, 1, 0, 0, 0);
  Atom supporting = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
  Atom name = XInternAtom(display, "_NET_WM_NAME", False);
  Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  const unsigned char title[] = "forgetful";
  XChangeProperty(display, check, supporting, XA_WINDOW, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&check), 1);
  XChangeProperty(display, check, name, utf8, 8, PropModeReplace, title, sizeof title - 1);
  XChangeProperty(display, root, supporting, XA_WINDOW, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&check), 1);
}

void grantConfigure(Display* display, const XConfigureRequestEvent& request) {
  XWindowChanges changes{};
  changes.x = request.x;
  changes.y = request.y;
  changes.width = request.width;
  changes.height = request.height;
  changes.border_width = request.border_width;
  changes.sibling = request.above;
  changes.stack_mode = request.detail;
  XConfigureWindow(display, request.window, unsigned(request.value_mask), &changes);
}

}  // namespace

int main() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "forgetful_window_manager: cannot open the display\n");
    return 1;
  }
  Window root = DefaultRootWindow(display);
  XSetErrorHandler(onStartError);
  XSelectInput(display, root, SubstructureRedirectMask | SubstructureNotifyMask);
  XSync(display, False);
  if (otherManagerFound) {
    std::fprintf(stderr, "forgetful_window_manager: another window manager runs\n");
    return 1;
  }
  nameSelf(display, root);
  XSync(display, False);

  std::set<Window> asked;  // windows whose first map request went unanswered
  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == MapRequest) {
      Window window = event.xmaprequest.window;
      bool again = !asked.insert(window).second;
      if (again) {
        XMapWindow(display, window);
      }
      std::printf("%s 0x%lx\n", again ? "mapped" : "ignored", window);
      std::fflush(stdout);
    } else if (event.type == ConfigureRequest) {
      grantConfigure(display, event.xconfigurerequest);
    } else if (event.type == DestroyNotify) {
      asked.erase(event.xdestroywindow.window);
    }
    XFlush(display);
  }
}
