// A window manager for the tests that lets the first map request of each window go unanswered
// and maps the window at its next one, as a busy or faulty one may do. Otherwise it does the
// least a client can rely on: it names itself on the root window (the desktop standard's check
// window) and grants every change of size and place asked for. Windows are not framed.
//
// With --late SECONDS it answers no map request at all, and maps each window on its own that
// long after the window's first one: later than a program waits for its map.
//
// It prints one line per map request to standard output, "ignored 0x..." or "mapped 0x...",
// and "mapped late 0x..." for a window it maps on its own, so that a test can see that the
// window it watched met the lost requests.
//
// Usage: forgetful_window_manager [--late SECONDS]
// (on the display named by DISPLAY; runs until killed)

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

namespace {

using Clock = std::chrono::steady_clock;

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

// Waits for the next event until `until` (for ever without one); false when none came.
bool nextEvent(Display* display, XEvent& event, const Clock::time_point* until) {
  while (XPending(display) == 0) {
    int timeout = -1;
    if (until != nullptr) {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(*until - Clock::now());
      if (left.count() <= 0) {
        return false;
      }
      timeout = int(left.count());
    }
    pollfd connection{ConnectionNumber(display), POLLIN, 0};
    poll(&connection, 1, timeout);
  }
  XNextEvent(display, &event);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::chrono::milliseconds late{0};  // 0: answers every map request but the first
  if (argc == 3 && std::strcmp(argv[1], "--late") == 0) {
    late = std::chrono::milliseconds(std::atoi(argv[2]) * 1000);
  } else if (argc != 1) {
    std::fprintf(stderr, "usage: forgetful_window_manager [--late SECONDS]\n");
    return 2;
  }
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

  std::set<Window> asked;                        // windows whose first map request went unanswered
  std::multimap<Clock::time_point, Window> due;  // with --late: when each is mapped
  for (;;) {
    XEvent event;
    const Clock::time_point* until = due.empty() ? nullptr : &due.begin()->first;
    if (!nextEvent(display, event, until)) {
      XMapWindow(display, due.begin()->second);
      std::printf("mapped late 0x%lx\n", due.begin()->second);
      std::fflush(stdout);
      due.erase(due.begin());
    } else if (event.type == MapRequest) {
      Window window = event.xmaprequest.window;
      bool first = asked.insert(window).second;
      bool answered = !first && late.count() == 0;
      if (first && late.count() > 0) {
        due.emplace(Clock::now() + late, window);
      }
      if (answered) {
        XMapWindow(display, window);
      }
      std::printf("%s 0x%lx\n", answered ? "mapped" : "ignored", window);
      std::fflush(stdout);
    } else if (event.type == ConfigureRequest) {
      grantConfigure(display, event.xconfigurerequest);
    } else if (event.type == DestroyNotify) {
      asked.erase(event.xdestroywindow.window);
    }
    XFlush(display);
  }
}
