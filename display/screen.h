#pragma once

// The one graphics screen: mode table, screen context, colours, clearing, text grid,
// retrace wait, window title and mouse pointer. Text output and the line editor are in
// display/text.h, drawing in display/draw.h, keys and timing in display/input.h.

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "display/display_error.h"
#include "platform/platform.h"

struct ScreenModeRow {
  int32_t mode;
  int32_t width;
  int32_t height;
  int32_t textColumns;
  int32_t textRows;
};

// The modes the game uses; every other number is refused.
const ScreenModeRow* findScreenMode(int32_t mode);

constexpr int32_t fullScreenFlag = 1;
constexpr int32_t cellWidth = 8;
constexpr uint32_t defaultForeground = 0xFFFFFFFF;
constexpr uint32_t defaultBackground = 0xFF000000;

// 0-based text position inside the grid.
struct TextCursor {
  int32_t row = 0;
  int32_t column = 0;
};

// Inclusive pixel rectangle.
struct ClipRect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
};

struct ScreenContext {
  int32_t mode = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t bitsPerPixel = 0;
  int32_t bytesPerPixel = 0;
  int32_t pitch = 0;  // bytes per pixel row
  int32_t pageCount = 0;
  // Each page holds height rows of width pixels (0xAARRGGBB). Page 0 is shown and drawn.
  std::vector<std::vector<uint32_t>> pages;
  uint32_t foreground = defaultForeground;
  uint32_t background = defaultBackground;
  int32_t textColumns = 0;
  int32_t textRows = 0;
  int32_t cellHeight = 16;  // selects the 8x8, 8x14 or 8x16 character set
  TextCursor textCursor;
  int32_t viewPrintTop = 0;  // 0-based text rows, inclusive
  int32_t viewPrintBottom = 0;
  ClipRect clip;
  // Character code of every text cell of page 0, row by row, for the line editor.
  std::vector<uint8_t> textCells;
  // One flag per pixel row of page 0: set by drawing, cleared by the presenter once shown.
  std::vector<uint8_t> dirtyRows;
  // The changed columns of each marked row, kept apart for the left and the right half of the
  // screen (see PictureSpan). A half without changes has left > right. Only rows marked in
  // dirtyRows hold spans that count.
  using DirtySpan = PictureSpan;
  static constexpr int32_t dirtyHalves = pictureHalves;
  std::vector<PictureRowSpans> dirtySpans;
  int32_t refreshRate = 0;  // Hz, 0 when the display does not tell
  std::string presenterName;
  bool fullScreen = false;
  float penX = 0;  // last point drawn
  float penY = 0;
};

// Guards the pixels and dirtyRows between the game's thread and the platform's reads of the
// picture (ScreenRequest::readPicture). Never held across a present or a wait.
extern std::mutex screenLock;

// The current screen, or nullptr before the first successful setScreenMode.
ScreenContext* currentScreen();

// Pixel row y of the shown page.
uint32_t* pixelRow(ScreenContext& screen, int32_t y);

// Marks pixel rows top..bottom (inclusive, clipped to the screen) as changed.
void markDirtyRows(ScreenContext& screen, int32_t top, int32_t bottom);
// Marks columns left..right (inclusive, inside the screen) of row y as changed.
void markDirtySpan(ScreenContext& screen, int32_t y, int32_t left, int32_t right);
// The first column of the right half, where the changed spans of a row are split.
int32_t dirtyHalfStart(const ScreenContext& screen);
// Whether the current screen has rows marked that the platform has not taken yet (false
// without a screen). Takes screenLock.
bool screenHasChanges();
// Runs `use` with the current screen's picture under screenLock (nothing without a screen);
// its changes then count as taken. The platform gets this as its ScreenRequest::readPicture.
void readScreenPicture(const PictureUse& use);

// With whole-number scaling on, the platform shows the picture at the largest whole multiple
// of the mode that fits, with black borders (ScreenRequest::wholeMultiple). Set before the
// first setScreenMode.
void setIntegerScale(bool on);
bool integerScale();

DisplayError setScreenMode(int32_t mode, int32_t depth, int32_t pages, int32_t flags,
                           int32_t refreshRate);

// Stops the presenter, closes the window and forgets the screen. Runs at program end.
void closeScreen();

struct ScreenInfo {
  int32_t width = 0;
  int32_t height = 0;
  int32_t bitsPerPixel = 0;
  int32_t bytesPerPixel = 0;
  int32_t pitch = 0;
  int32_t refreshRate = 0;
  std::string presenterName;
};
ScreenInfo getScreenInfo();

// Returns the previous grid packed as columns | rows << 16.
uint32_t setTextGrid(int32_t columns, int32_t rows);

// Either colour may be left out and is then kept. Returns the previous foreground.
uint32_t setColours(std::optional<uint32_t> foreground, std::optional<uint32_t> background);

void clearScreen();

// 1-based; 0 keeps that coordinate.
DisplayError setTextCursor(int32_t row, int32_t column);

void setWindowTitle(std::string_view text);
constexpr size_t windowTitleLimit = 127;
// The title the next window gets (the last one set, else the program's name).
std::string windowTitle();

DisplayError waitRetrace();

DisplayError setMouse(int32_t x, int32_t y, int32_t visibility, int32_t clip);

// Handle of the game's top-level window whose title is exactly `title`, or nullptr.
void* findWindowByTitle(std::string_view title);
