#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "platform/display_lost.h"
#include "platform/picture_copy.h"
#include "platform/windows/windows_parts.h"

// The game's window. Full screen it is a borderless window the size of its monitor, else a
// window whose inside is the mode's size. The picture is copied, scaled, into a bitmap the
// size of the window's inside (the desktop's area-sampled copy and placement), and the
// changed rectangles of the bitmap are put into the window with GDI.

namespace {

constexpr wchar_t windowClassName[] = L"TabloWindow";
constexpr int32_t programIcon = 1;  // the icon's number in the programs' resources
constexpr DWORD windowedStyle = WS_OVERLAPPEDWINDOW;
constexpr DWORD fullScreenStyle = WS_POPUP;
constexpr int32_t bytesPerPixel = 4;
constexpr int32_t minimumRefreshRate = 2;  // 0 and 1 mean "the hardware's default"

struct GameWindow {
  HWND window = nullptr;
  // The screen shown, with the way to read its picture; open while readPicture is set.
  ScreenRequest screen;
  bool fullScreen = false;
  bool pointerShown = true;
  std::string title;
  // The bitmap the size of the window's inside and the memory context that holds it.
  HDC bitmapContext = nullptr;
  HBITMAP bitmap = nullptr;
  HGDIOBJ bitmapBefore = nullptr;
  uint8_t* pixels = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  PictureTarget picture;
  bool redrawAll = true;
  bool closing = false;
};

GameWindow game;

void releaseBitmap() {
  if (game.bitmapContext != nullptr) {
    SelectObject(game.bitmapContext, game.bitmapBefore);
    DeleteDC(game.bitmapContext);
  }
  if (game.bitmap != nullptr) {
    DeleteObject(game.bitmap);
  }
  game.bitmapContext = nullptr;
  game.bitmap = nullptr;
  game.pixels = nullptr;
  game.width = 0;
  game.height = 0;
}

// A black bitmap of the window's inside, with the picture placed on it; drawn whole next.
void placeOnWindow() {
  RECT inside{};
  GetClientRect(game.window, &inside);
  const int32_t width = std::max<int32_t>(1, inside.right - inside.left);
  const int32_t height = std::max<int32_t>(1, inside.bottom - inside.top);
  if (width == game.width && height == game.height && game.bitmap != nullptr) {
    return;
  }
  releaseBitmap();
  BITMAPINFO format{};
  format.bmiHeader.biSize = sizeof(format.bmiHeader);
  format.bmiHeader.biWidth = width;
  format.bmiHeader.biHeight = -height;  // top row first, as the picture copy writes
  format.bmiHeader.biPlanes = 1;
  format.bmiHeader.biBitCount = 32;
  format.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  game.bitmap = CreateDIBSection(nullptr, &format, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (game.bitmap == nullptr) {
    return;
  }
  game.bitmapContext = CreateCompatibleDC(nullptr);
  game.bitmapBefore = SelectObject(game.bitmapContext, game.bitmap);
  game.pixels = static_cast<uint8_t*>(bits);
  game.width = width;
  game.height = height;
  std::fill_n(game.pixels, size_t(width) * height * bytesPerPixel, uint8_t{0});
  const PictureScale scale =
      game.screen.wholeMultiple ? PictureScale::WholeMultiple : PictureScale::Fitted;
  game.picture = placePicture(game.pixels, width * bytesPerPixel, width, height,
                              {game.screen.width, game.screen.height}, game.fullScreen, scale);
  game.redrawAll = true;
}

void putWholeBitmap(HDC target) {
  BitBlt(target, 0, 0, game.width, game.height, game.bitmapContext, 0, 0, SRCCOPY);
}

RECT monitorRect(HWND window) {
  MONITORINFO monitor{};
  monitor.cbSize = sizeof(monitor);
  GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY), &monitor);
  return monitor.rcMonitor;
}

// A window whose inside is the mode's size, in the middle of its monitor.
RECT windowedRect(HWND window) {
  const RECT monitor = monitorRect(window);
  RECT place{0, 0, game.screen.width, game.screen.height};
  AdjustWindowRectEx(&place, windowedStyle, FALSE, 0);
  const LONG width = place.right - place.left;
  const LONG height = place.bottom - place.top;
  const LONG left = monitor.left + std::max<LONG>(0, (monitor.right - monitor.left - width) / 2);
  const LONG top = monitor.top + std::max<LONG>(0, (monitor.bottom - monitor.top - height) / 2);
  return {left, top, left + width, top + height};
}

void takeState(bool fullScreen) {
  game.fullScreen = fullScreen;
  const RECT place = fullScreen ? monitorRect(game.window) : windowedRect(game.window);
  SetWindowLongPtrW(game.window, GWL_STYLE,
                    LONG_PTR((fullScreen ? fullScreenStyle : windowedStyle) | WS_VISIBLE));
  SetWindowPos(game.window, fullScreen ? HWND_TOP : HWND_NOTOPMOST, place.left, place.top,
               place.right - place.left, place.bottom - place.top,
               SWP_FRAMECHANGED | SWP_NOACTIVATE | SWP_SHOWWINDOW);
  game.width = 0;  // placed anew for the new size and state
  placeOnWindow();
  InvalidateRect(game.window, nullptr, FALSE);
}

LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (takeInputMessage(window, message, wParam, lParam)) {
    return 0;
  }
  switch (message) {
    case WM_SYSKEYDOWN:
      if (wParam == VK_RETURN && (lParam & (1 << 29)) != 0) {
        if ((lParam & (1 << 30)) == 0) {  // not the key's repeat
          clearWindowsKeys();
          takeState(!game.fullScreen);
        }
        return 0;
      }
      break;
    case WM_SYSCOMMAND:
      // Maximising a window goes to full screen.
      if ((wParam & 0xFFF0) == SC_MAXIMIZE && game.window != nullptr) {
        takeState(true);
        return 0;
      }
      break;
    case WM_SIZE:
      if (game.window != nullptr && game.screen.readPicture != nullptr && LOWORD(lParam) > 0 &&
          HIWORD(lParam) > 0) {
        placeOnWindow();
      }
      return 0;
    case WM_ERASEBKGND:
      return 1;  // the bitmap covers the whole inside, borders included
    case WM_PAINT: {
      PAINTSTRUCT paint{};
      HDC target = BeginPaint(window, &paint);
      if (game.bitmapContext != nullptr) {
        putWholeBitmap(target);
      }
      EndPaint(window, &paint);
      return 0;
    }
    case WM_SETCURSOR:
      if (LOWORD(lParam) == HTCLIENT && !game.pointerShown) {
        SetCursor(nullptr);
        return TRUE;
      }
      break;
    case WM_CLOSE:
      return 0;  // Escape ends the game, with its closing sequence; closing the window does not
    case WM_DESTROY:
      if (!game.closing) {
        noteDisplayLost();
      }
      return 0;
    default:
      break;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

bool registerWindowClass() {
  static const bool registered = [] {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = windowProcedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hIcon = LoadIconW(windowClass.hInstance, MAKEINTRESOURCEW(programIcon));
    windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // the arrow
    windowClass.hbrBackground = nullptr;
    windowClass.lpszClassName = windowClassName;
    return RegisterClassExW(&windowClass) != 0;
  }();
  return registered;
}

int32_t monitorRefreshRate() {
  DEVMODEA mode{};
  mode.dmSize = sizeof(mode);
  if (!EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &mode)) {
    return 0;
  }
  return mode.dmDisplayFrequency >= minimumRefreshRate ? int32_t(mode.dmDisplayFrequency) : 0;
}

}  // namespace

bool openWindowsScreen(const ScreenRequest& request, ScreenShown& shown) {
  if (!registerWindowClass()) {
    return false;
  }
  if (game.window != nullptr) {
    closeWindowsScreen();
  }
  const std::string title = request.title.empty() ? game.title : request.title;
  game = {};
  game.title = title;
  game.screen = request;
  game.window = CreateWindowExW(0, windowClassName, L"", windowedStyle, CW_USEDEFAULT,
                                CW_USEDEFAULT, request.width, request.height, nullptr, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
  if (game.window == nullptr) {
    game.screen = {};
    return false;
  }
  if (!game.title.empty()) {
    SetWindowTextA(game.window, game.title.c_str());
  }
  takeState(request.fullScreen);
  ShowWindow(game.window, SW_SHOW);
  SetForegroundWindow(game.window);
  startRetraceWaits();
  takeWindowMessages();
  // The display's own rate: a window cannot change it.
  shown.refreshRate = monitorRefreshRate();
  shown.fullScreen = game.fullScreen;
  shown.presenterName = std::string("GDI window, ") + retraceWayName() + " retrace";
  return true;
}

void closeWindowsScreen() {
  stopRetraceWaits();
  releaseBitmap();
  if (game.window != nullptr) {
    game.closing = true;
    DestroyWindow(game.window);
    takeWindowMessages();
  }
  game.window = nullptr;
  game.screen = {};
  game.closing = false;
}

bool windowsDesktopInfo(DesktopInfo& info) {
  DEVMODEA mode{};
  mode.dmSize = sizeof(mode);
  if (!EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &mode)) {
    return false;
  }
  info.width = int32_t(mode.dmPelsWidth);
  info.height = int32_t(mode.dmPelsHeight);
  info.bitsPerPixel = int32_t(mode.dmBitsPerPel);
  info.refreshRate =
      mode.dmDisplayFrequency >= minimumRefreshRate ? int32_t(mode.dmDisplayFrequency) : 0;
  return true;
}

void showWindowsPicture() {
  if (game.window == nullptr || game.bitmapContext == nullptr ||
      game.screen.readPicture == nullptr) {
    return;
  }
  // The changed rectangles are copied into the bitmap while the game's drawing waits, and put
  // into the window after.
  std::vector<PictureBand> bands;
  const bool whole = game.redrawAll;
  game.screen.readPicture([&](const Picture& picture) {
    const std::vector<PictureBand>& copied = copyChangedRows(picture, game.picture, whole);
    bands.assign(copied.begin(), copied.end());
  });
  game.redrawAll = false;
  if (bands.empty() && !whole) {
    return;
  }
  HDC target = GetDC(game.window);
  if (whole) {
    putWholeBitmap(target);
  } else {
    for (const PictureBand& band : bands) {
      BitBlt(target, band.left, band.top, band.width, band.height, game.bitmapContext, band.left,
             band.top, SRCCOPY);
    }
  }
  ReleaseDC(game.window, target);
}

void setWindowsTitle(const std::string& title) {
  game.title = title;
  if (game.window != nullptr) {
    SetWindowTextA(game.window, title.c_str());
  }
}

// The pointer is hidden or shown over the window; the game places it nowhere.
void setWindowsMouse(int32_t /*x*/, int32_t /*y*/, int32_t visibility, int32_t /*clip*/) {
  if (visibility >= 0) {
    game.pointerShown = visibility > 0;
    if (game.window != nullptr) {
      POINT at{};
      GetCursorPos(&at);
      SetCursorPos(at.x, at.y);  // has the window set the pointer anew
    }
  }
}

// The window the title finds, as the program's start-up looks for its own window by it; the
// window itself while it has no title, or when the title finds another program's window.
void* windowsWindowHandle() {
  if (game.window == nullptr) {
    return nullptr;
  }
  if (!game.title.empty()) {
    HWND found = FindWindowA(nullptr, game.title.c_str());
    DWORD process = 0;
    if (found != nullptr && GetWindowThreadProcessId(found, &process) != 0 &&
        process == GetCurrentProcessId()) {
      return found;
    }
  }
  return game.window;
}

HWND gameWindow() {
  return game.window;
}

void takeWindowMessages() {
  MSG message{};
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}
