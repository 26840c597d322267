#include "display/screen.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>

#include "display/font.h"
#include "input/input.h"
#include "pacing/frame_pacing.h"
#include "pacing/frame_stats.h"
#include "platform/display_lost.h"
#include "platform/platform.h"
#include "platform/program_exit.h"
#include "platform/system.h"

std::mutex screenLock;

namespace {

constexpr ScreenModeRow modeTable[] = {
    {18, 640, 480, 80, 30},
    {19, 800, 600, 100, 37},
    {20, 1024, 768, 128, 48},
    {21, 1280, 1024, 160, 64},
};

constexpr int32_t defaultCellHeight = 16;
constexpr int32_t fallbackRetraceMs = 16;

std::unique_ptr<ScreenContext> screen;
std::string titleText;
bool titleGiven = false;
std::atomic<bool> integerScaleOn{false};

// Bits per pixel for an accepted depth request, 0 for a refused one.
int32_t bitsForDepth(int32_t depth) {
  switch (depth) {
    case 8:
      return 8;
    case 15:
    case 16:
      return 16;
    case 24:
    case 32:
      return 32;
    default:
      return 0;
  }
}

// A half of a row without changes: widening it by any span gives that span.
ScreenContext::DirtySpan noChange(const ScreenContext& s) {
  return {s.width, -1};
}

void widen(ScreenContext::DirtySpan& span, int32_t left, int32_t right) {
  span = {std::min(span.left, left), std::max(span.right, right)};
}

// Every pixel of the shown page becomes the background, the cursor goes home and the pen
// to the middle. The caller holds screenLock.
void clearLocked(ScreenContext& s) {
  std::fill(s.pages[0].begin(), s.pages[0].end(), s.background);
  std::fill(s.textCells.begin(), s.textCells.end(), ' ');
  markDirtyRows(s, 0, s.height - 1);
  s.textCursor = {s.viewPrintTop, 0};
  s.penX = static_cast<float>(s.width / 2);
  s.penY = static_cast<float>(s.height / 2);
}

// The whole screen is the print range and the clip rectangle again.
void resetViews(ScreenContext& s) {
  s.viewPrintTop = 0;
  s.viewPrintBottom = s.textRows - 1;
  s.clip = {0, 0, s.width - 1, s.height - 1};
}

std::unique_ptr<ScreenContext> newScreen(const ScreenModeRow& row, int32_t bits, int32_t pages) {
  auto s = std::make_unique<ScreenContext>();
  s->mode = row.mode;
  s->width = row.width;
  s->height = row.height;
  s->bitsPerPixel = bits;
  s->bytesPerPixel = (bits + 7) / 8;
  s->pitch = row.width * s->bytesPerPixel;
  s->pageCount = std::max(pages, 1);
  s->pages.assign(size_t(s->pageCount),
                  std::vector<uint32_t>(size_t(row.width) * size_t(row.height)));
  s->textColumns = row.textColumns;
  s->textRows = row.textRows;
  s->cellHeight = defaultCellHeight;
  s->textCells.assign(size_t(row.textColumns) * size_t(row.textRows), ' ');
  s->dirtyRows.assign(size_t(row.height), 0);
  s->dirtySpans.assign(size_t(row.height), {});
  resetViews(*s);
  clearLocked(*s);
  return s;
}

}  // namespace

void readScreenPicture(const PictureUse& use) {
  std::lock_guard lock(screenLock);
  if (screen == nullptr) {
    return;
  }
  ScreenContext& s = *screen;
  Picture picture;
  picture.width = s.width;
  picture.height = s.height;
  picture.pixels = s.pages[0].data();
  picture.changedRows = s.dirtyRows.data();
  picture.changedSpans = s.dirtySpans.data();
  picture.halfStart = dirtyHalfStart(s);
  use(picture);
  std::fill(s.dirtyRows.begin(), s.dirtyRows.end(), 0);
}

namespace {

// Opens the platform's display for `s`, which is the screen in force by then, so that the
// platform can read its picture from the start.
bool openDisplay(ScreenContext& s, bool fullScreen, int32_t refreshRate) {
  ScreenRequest request;
  request.width = s.width;
  request.height = s.height;
  request.refreshRate = refreshRate;
  request.wholeMultiple = integerScale();
  request.title = windowTitle();
  request.readPicture = readScreenPicture;
  request.pictureChanged = screenHasChanges;
  for (bool wanted : {fullScreen, !fullScreen}) {
    request.fullScreen = wanted;
    ScreenShown shown;
    if (platform().openScreen(request, shown)) {
      std::lock_guard lock(screenLock);
      s.refreshRate = shown.refreshRate;
      s.fullScreen = shown.fullScreen;
      s.presenterName = shown.presenterName;
      return true;
    }
  }
  return false;
}

std::string programName() {
  std::string name = runningProgramName();
  auto dot = name.rfind('.');
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// A platform that cannot tell the retrace pauses for a retrace's length instead, and under a
// frame-rate cap until the frame is due when that is later.
RetraceWait waitOneRetrace(const ScreenContext& s, const FramePacing& pacing) {
  RetraceWait wait = platform().waitRetrace();
  if (!wait.onVblank) {
    using std::chrono::milliseconds;
    milliseconds retrace(s.refreshRate > 0 ? 1000 / s.refreshRate : fallbackRetraceMs);
    milliseconds due = std::chrono::ceil<milliseconds>(
        timeUntilFrameDue(pacing, std::chrono::steady_clock::now()));
    platform().pause(int32_t(std::max(retrace, due).count()));
  }
  return wait;
}

struct PacedRetrace {
  RetraceWait wait;
  int64_t letPass = 0;  // vblanks let pass for the frame-rate cap or the retrace hold
};

// The retrace that begins the next frame: under a frame-rate cap, vblanks come and go until
// the frame is due; a retrace the hold lets pass begins none either.
PacedRetrace waitPacedRetrace(const ScreenContext& s) {
  static std::chrono::steady_clock::time_point lastRetrace;
  FramePacing& pacing = programFramePacing();
  PacedRetrace paced;
  for (;;) {
    paced.wait = waitOneRetrace(s, pacing);
    auto now = std::chrono::steady_clock::now();
    auto period = lastRetrace.time_since_epoch().count() == 0 ? now - now : now - lastRetrace;
    lastRetrace = now;
    const bool due = retraceBeginsFrame(pacing, now, period) || !paced.wait.onVblank;
    if (due && !retraceHeld()) {
      return paced;
    }
    ++paced.letPass;
    endIfDisplayLost();
  }
}

}  // namespace

const ScreenModeRow* findScreenMode(int32_t mode) {
  for (const auto& row : modeTable) {
    if (row.mode == mode) {
      return &row;
    }
  }
  return nullptr;
}

ScreenContext* currentScreen() {
  return screen.get();
}

uint32_t* pixelRow(ScreenContext& s, int32_t y) {
  return s.pages[0].data() + size_t(y) * size_t(s.width);
}

void markDirtyRows(ScreenContext& s, int32_t top, int32_t bottom) {
  top = std::max(top, 0);
  bottom = std::min(bottom, s.height - 1);
  for (int32_t y = top; y <= bottom; ++y) {
    markDirtySpan(s, y, 0, s.width - 1);
  }
}

void markDirtySpan(ScreenContext& s, int32_t y, int32_t left, int32_t right) {
  auto& halves = s.dirtySpans[size_t(y)];
  if (s.dirtyRows[size_t(y)] == 0) {
    halves.fill(noChange(s));
    s.dirtyRows[size_t(y)] = 1;
  }
  int32_t middle = dirtyHalfStart(s);
  if (left < middle) {
    widen(halves[0], left, std::min(right, middle - 1));
  }
  if (right >= middle) {
    widen(halves[1], std::max(left, middle), right);
  }
}

int32_t dirtyHalfStart(const ScreenContext& s) {
  return s.width / 2;
}

bool screenHasChanges() {
  std::lock_guard lock(screenLock);
  if (screen == nullptr) {
    return false;
  }
  const std::vector<uint8_t>& rows = screen->dirtyRows;
  return std::find(rows.begin(), rows.end(), uint8_t(1)) != rows.end();
}

void setIntegerScale(bool on) {
  integerScaleOn = on;
}

bool integerScale() {
  return integerScaleOn;
}

DisplayError setScreenMode(int32_t mode, int32_t depth, int32_t pages, int32_t flags,
                           int32_t refreshRate) {
  const ScreenModeRow* row = findScreenMode(mode);
  int32_t bits = bitsForDepth(depth);
  if (row == nullptr || bits == 0) {
    return DisplayError::IllegalFunctionCall;
  }
  closeScreen();
  {
    std::lock_guard lock(screenLock);
    screen = newScreen(*row, bits, pages);
  }
  if (!openDisplay(*screen, (flags & fullScreenFlag) != 0, refreshRate)) {
    std::lock_guard lock(screenLock);
    screen.reset();
    return DisplayError::IllegalFunctionCall;
  }
  atProgramEnd([] { reportFrameStats(programFramePacing().framesPerSecond); });
  atProgramEnd(closeScreen);
  return DisplayError::None;
}

void closeScreen() {
  if (screen == nullptr) {
    return;
  }
  platform().closeScreen();
  std::lock_guard lock(screenLock);
  screen.reset();
}

ScreenInfo getScreenInfo() {
  ScreenInfo info;
  if (screen == nullptr) {
    DesktopInfo desktop;
    if (platform().desktopInfo(desktop)) {
      info.width = desktop.width;
      info.height = desktop.height;
      info.bitsPerPixel = desktop.bitsPerPixel;
      info.refreshRate = desktop.refreshRate;
    }
    info.bytesPerPixel = 0;
    info.pitch = 0;
    info.presenterName.clear();
    return info;
  }
  std::lock_guard lock(screenLock);
  info.width = screen->width;
  info.height = screen->height;
  info.bitsPerPixel = screen->bitsPerPixel;
  info.bytesPerPixel = screen->bytesPerPixel;
  info.pitch = screen->pitch;
  info.refreshRate = screen->refreshRate;
  info.presenterName = screen->presenterName;
  return info;
}

uint32_t setTextGrid(int32_t columns, int32_t rows) {
  if (screen == nullptr) {
    return 0;
  }
  std::lock_guard lock(screenLock);
  ScreenContext& s = *screen;
  uint32_t previous = uint32_t(s.textColumns) | uint32_t(s.textRows) << 16;
  if (columns <= 0 && rows <= 0) {
    return previous;
  }
  int32_t newColumns = columns > 0 ? columns : s.textColumns;
  int32_t newRows = rows > 0 ? rows : s.textRows;
  int32_t width = columns > 0 ? s.width / columns : cellWidth;
  int32_t height = rows > 0 ? s.height / rows : s.cellHeight;
  if (width != cellWidth || fontForCellHeight(height) == nullptr) {
    return previous;
  }
  s.textColumns = newColumns;
  s.textRows = newRows;
  s.cellHeight = height;
  s.textCells.assign(size_t(newColumns) * size_t(newRows), ' ');
  resetViews(s);
  clearLocked(s);
  return previous;
}

uint32_t setColours(std::optional<uint32_t> foreground, std::optional<uint32_t> background) {
  if (screen == nullptr) {
    return 0;
  }
  std::lock_guard lock(screenLock);
  uint32_t previous = screen->foreground;
  screen->foreground = foreground.value_or(screen->foreground);
  screen->background = background.value_or(screen->background);
  return previous;
}

void clearScreen() {
  if (screen == nullptr) {
    return;
  }
  std::lock_guard lock(screenLock);
  clearLocked(*screen);
}

DisplayError setTextCursor(int32_t row, int32_t column) {
  if (screen == nullptr) {
    return DisplayError::IllegalFunctionCall;
  }
  std::lock_guard lock(screenLock);
  ScreenContext& s = *screen;
  int32_t newRow = row == 0 ? s.textCursor.row : row - 1;
  int32_t newColumn = column == 0 ? s.textCursor.column : column - 1;
  if (newRow < s.viewPrintTop || newRow > s.viewPrintBottom || newColumn < 0 ||
      newColumn >= s.textColumns) {
    return DisplayError::IllegalFunctionCall;
  }
  s.textCursor = {newRow, newColumn};
  return DisplayError::None;
}

void setWindowTitle(std::string_view text) {
  titleText = std::string(text.substr(0, windowTitleLimit));
  titleGiven = true;
  if (screen != nullptr) {
    platform().setTitle(titleText);
  }
}

std::string windowTitle() {
  return titleGiven ? titleText : programName();
}

DisplayError waitRetrace() {
  if (screen == nullptr) {
    return DisplayError::IllegalFunctionCall;
  }
  PacedRetrace paced = waitPacedRetrace(*screen);
  countFrame(programFrameStats(), paced.wait, std::chrono::steady_clock::now(), paced.letPass);
  endIfDisplayLost();
  takeFrameInput(InputTick::Frame);
  return DisplayError::None;
}

DisplayError setMouse(int32_t x, int32_t y, int32_t visibility, int32_t clip) {
  if (screen == nullptr) {
    return DisplayError::IllegalFunctionCall;
  }
  if (x >= 0) {
    x = std::min(x, screen->width - 1);
    y = std::clamp(y, 0, screen->height - 1);
  }
  platform().setMouse(x, y, visibility, clip);
  return DisplayError::None;
}

void* findWindowByTitle(std::string_view title) {
  if (screen == nullptr || title != windowTitle()) {
    return nullptr;
  }
  return platform().windowHandle();
}
