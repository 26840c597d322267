#include "display/text.h"

#include <algorithm>
#include <string>

#include "display/font.h"
#include "display/screen.h"
#include "input/input.h"

// The text console: glyphs drawn opaque into the character cells of page 0, with the cell
// codes kept in textCells, and the line editor that reads the answers to the game's prompts.

namespace {

constexpr char beepCode = 7;
constexpr char backspaceCode = 8;
constexpr char tabCode = 9;
constexpr char lineFeedCode = 10;
constexpr char carriageReturnCode = 13;
constexpr char escapeCode = 27;
constexpr char extendedKeyLead = '\xFF';  // first character of a key without a character
constexpr char inputCursorCode = '\xFF';
constexpr uint8_t firstEditableCode = 32;
constexpr char blank = ' ';
constexpr int32_t tabStop = 8;
constexpr uint8_t leftmostPixelBit = 0x80;

// Second characters of the keys without a character (their extended codes).
constexpr char upKey = 0x48;
constexpr char leftKey = 0x4B;
constexpr char rightKey = 0x4D;
constexpr char downKey = 0x50;
constexpr char homeKey = 0x47;
constexpr char endKey = 0x4F;
constexpr char deleteKey = 0x53;

// --- Cells and printing; the caller holds screenLock. -----------------------------------

// Draws glyph `code` opaque into the cell at (row, column) and records it in textCells.
void drawCell(ScreenContext& s, int32_t row, int32_t column, uint8_t code) {
  const uint8_t* glyph = fontForCellHeight(s.cellHeight) + size_t(code) * size_t(s.cellHeight);
  int32_t top = row * s.cellHeight;
  for (int32_t y = 0; y < s.cellHeight; ++y) {
    uint32_t* pixel = pixelRow(s, top + y) + column * cellWidth;
    for (int32_t x = 0; x < cellWidth; ++x) {
      bool set = (glyph[y] & (leftmostPixelBit >> x)) != 0;
      pixel[x] = set ? s.foreground : s.background;
    }
  }
  s.textCells[size_t(row) * size_t(s.textColumns) + size_t(column)] = code;
  for (int32_t y = top; y < top + s.cellHeight; ++y) {
    markDirtySpan(s, y, column * cellWidth, column * cellWidth + cellWidth - 1);
  }
}

// The input cursor: the bottom pixel row of the cell in the foreground colour.
void drawInputCursor(ScreenContext& s, int32_t row, int32_t column) {
  int32_t y = row * s.cellHeight + s.cellHeight - 1;
  uint32_t* pixel = pixelRow(s, y) + column * cellWidth;
  std::fill(pixel, pixel + cellWidth, s.foreground);
  markDirtySpan(s, y, column * cellWidth, column * cellWidth + cellWidth - 1);
}

// Moves the pixels and cell codes of the print range up one text row and blanks its last row.
void scrollPrintRange(ScreenContext& s) {
  uint32_t* top = pixelRow(s, s.viewPrintTop * s.cellHeight);
  uint32_t* end = pixelRow(s, (s.viewPrintBottom + 1) * s.cellHeight);
  size_t textRowPixels = size_t(s.cellHeight) * size_t(s.width);
  std::copy(top + textRowPixels, end, top);
  std::fill(end - textRowPixels, end, s.background);

  auto cells = s.textCells.begin();
  auto cellsTop = cells + ptrdiff_t(s.viewPrintTop) * s.textColumns;
  auto cellsEnd = cells + ptrdiff_t(s.viewPrintBottom + 1) * s.textColumns;
  std::copy(cellsTop + s.textColumns, cellsEnd, cellsTop);
  std::fill(cellsEnd - s.textColumns, cellsEnd, blank);

  markDirtyRows(s, s.viewPrintTop * s.cellHeight, (s.viewPrintBottom + 1) * s.cellHeight - 1);
}

// Column 1 of the next row; below the print range the range scrolls instead.
void newLine(ScreenContext& s) {
  s.textCursor.column = 0;
  if (s.textCursor.row >= s.viewPrintBottom) {
    scrollPrintRange(s);
    s.textCursor.row = s.viewPrintBottom;
  } else {
    ++s.textCursor.row;
  }
}

// Draws a glyph at the cursor and moves on, wrapping past the last column.
void putGlyph(ScreenContext& s, uint8_t code) {
  drawCell(s, s.textCursor.row, s.textCursor.column, code);
  if (++s.textCursor.column >= s.textColumns) {
    newLine(s);
  }
}

void printCharacter(ScreenContext& s, char character) {
  switch (character) {
    case beepCode:
      break;  // the console has no sound of its own
    case backspaceCode:
      s.textCursor.column = std::max(s.textCursor.column - 1, 0);
      break;
    case tabCode:
      do {
        putGlyph(s, blank);
      } while (s.textCursor.column % tabStop != 0);
      break;
    case lineFeedCode:
      newLine(s);
      break;
    case carriageReturnCode:
      s.textCursor.column = 0;
      break;
    default:
      putGlyph(s, static_cast<uint8_t>(character));
  }
}

// --- The line editor. ----------------------------------------------------------------

// The line being edited. Character i stands in the cell with linear index origin + i
// (row * columns + column); origin goes negative once a long line has scrolled its start
// off the top, and characters outside the print range are simply not drawn.
struct LineEditor {
  std::string line;
  int64_t cursor = 0;  // index into line, 0..line.size()
  int64_t origin = 0;
};

int64_t length(const LineEditor& editor) {
  return static_cast<int64_t>(editor.line.size());
}

int64_t firstPrintCell(const ScreenContext& s) {
  return int64_t(s.viewPrintTop) * s.textColumns;
}

int64_t endPrintCell(const ScreenContext& s) {
  return int64_t(s.viewPrintBottom + 1) * s.textColumns;
}

int32_t columnOfCell(const ScreenContext& s, int64_t cell) {
  int64_t column = cell % s.textColumns;
  return static_cast<int32_t>(column < 0 ? column + s.textColumns : column);
}

// The character the editor shows at line index i: a blank past the end.
uint8_t shownAt(const LineEditor& editor, int64_t i) {
  return i >= 0 && i < length(editor) ? static_cast<uint8_t>(editor.line[size_t(i)]) : blank;
}

void drawLineCell(ScreenContext& s, const LineEditor& editor, int64_t i) {
  int64_t cell = editor.origin + i;
  if (cell >= firstPrintCell(s) && cell < endPrintCell(s)) {
    drawCell(s, static_cast<int32_t>(cell / s.textColumns), columnOfCell(s, cell),
             shownAt(editor, i));
  }
}

// Redraws the line from index `from` on, blanking what was shown up to the old length.
void redrawFrom(ScreenContext& s, const LineEditor& editor, int64_t from, int64_t oldLength) {
  int64_t first = std::max(from, firstPrintCell(s) - editor.origin);
  int64_t last = std::min(std::max(length(editor), oldLength), endPrintCell(s) - editor.origin);
  for (int64_t i = first; i < last; ++i) {
    drawLineCell(s, editor, i);
  }
}

// Keeps the cell after the line inside the print range. A growing line scrolls the range.
// A line whose start has scrolled away and that shrinks so far that its end would lie above
// the range keeps its end in the range's first cell; the range already shows none of the
// line then, so nothing needs drawing.
void keepLineEndShown(ScreenContext& s, LineEditor& editor) {
  while (editor.origin + length(editor) >= endPrintCell(s)) {
    scrollPrintRange(s);
    editor.origin -= s.textColumns;
  }
  editor.origin = std::max(editor.origin, firstPrintCell(s) - length(editor));
}

void showInputCursor(ScreenContext& s, const LineEditor& editor) {
  int64_t cell = editor.origin + editor.cursor;
  if (cell >= firstPrintCell(s) && cell < endPrintCell(s)) {
    drawInputCursor(s, static_cast<int32_t>(cell / s.textColumns), columnOfCell(s, cell));
  }
}

void hideInputCursor(ScreenContext& s, const LineEditor& editor) {
  drawLineCell(s, editor, editor.cursor);
}

void insertText(ScreenContext& s, LineEditor& editor, const std::string& text) {
  int64_t oldLength = length(editor);
  editor.line.insert(size_t(editor.cursor), text);
  keepLineEndShown(s, editor);
  redrawFrom(s, editor, editor.cursor, oldLength);
  editor.cursor += static_cast<int64_t>(text.size());
}

void eraseAt(ScreenContext& s, LineEditor& editor, int64_t index) {
  int64_t oldLength = length(editor);
  editor.line.erase(size_t(index), 1);
  editor.cursor = index;
  redrawFrom(s, editor, index, oldLength);
  keepLineEndShown(s, editor);
}

void eraseLine(ScreenContext& s, LineEditor& editor) {
  int64_t oldLength = length(editor);
  editor.line.clear();
  editor.cursor = 0;
  redrawFrom(s, editor, 0, oldLength);
  keepLineEndShown(s, editor);
}

void insertTab(ScreenContext& s, LineEditor& editor) {
  int32_t column = columnOfCell(s, editor.origin + editor.cursor);
  insertText(s, editor, std::string(size_t(tabStop - column % tabStop), blank));
}

// Applies a key without a character (character 255 and its extended code).
void applyMovementKey(ScreenContext& s, LineEditor& editor, char code) {
  int64_t columns = s.textColumns;
  switch (code) {
    case leftKey:
      editor.cursor = std::max<int64_t>(editor.cursor - 1, 0);
      break;
    case rightKey:
      editor.cursor = std::min(editor.cursor + 1, length(editor));
      break;
    case homeKey:
      editor.cursor = 0;
      break;
    case endKey:
      editor.cursor = length(editor);
      break;
    case upKey:
      if (editor.cursor >= columns) {
        editor.cursor -= columns;
      }
      break;
    case downKey:
      if (editor.cursor + columns <= length(editor)) {
        editor.cursor += columns;
      }
      break;
    case deleteKey:
      if (editor.cursor < length(editor)) {
        eraseAt(s, editor, editor.cursor);
      }  // at the end of the line it only beeps, and the console has no sound
      break;
    default:
      break;
  }
}

enum class EditResult { Editing, Finished };

EditResult applyKey(ScreenContext& s, LineEditor& editor, const std::string& key) {
  if (key.size() == 2 && key[0] == extendedKeyLead) {
    applyMovementKey(s, editor, key[1]);
    return EditResult::Editing;
  }
  if (key.size() != 1) {
    return EditResult::Editing;
  }
  char code = key[0];
  switch (code) {
    case carriageReturnCode:
    case lineFeedCode:
      return EditResult::Finished;
    case backspaceCode:
      if (editor.cursor > 0) {
        eraseAt(s, editor, editor.cursor - 1);
      }
      break;
    case tabCode:
      insertTab(s, editor);
      break;
    case escapeCode:
      eraseLine(s, editor);
      break;
    default:
      if (static_cast<uint8_t>(code) >= firstEditableCode) {
        insertText(s, editor, key);
      }
  }
  return EditResult::Editing;
}

// The next key from the queue, sleeping until one comes; never waits with screenLock held.
std::string waitForKey() {
  std::string key = readKey();
  while (key.empty()) {
    sleepMs(waitForKeyMs);
    key = readKey();
  }
  return key;
}

// Reads one line at the text cursor and leaves the cursor after it.
std::string editLine(ScreenContext& s) {
  LineEditor editor;
  {
    std::lock_guard lock(screenLock);
    editor.origin = int64_t(s.textCursor.row) * s.textColumns + s.textCursor.column;
  }
  for (;;) {
    {
      std::lock_guard lock(screenLock);
      showInputCursor(s, editor);
    }
    std::string key = waitForKey();
    std::lock_guard lock(screenLock);
    hideInputCursor(s, editor);
    if (applyKey(s, editor, key) == EditResult::Finished) {
      int64_t end = std::max(editor.origin + length(editor), firstPrintCell(s));
      s.textCursor = {static_cast<int32_t>(end / s.textColumns), columnOfCell(s, end)};
      return editor.line;
    }
  }
}

}  // namespace

void printText(std::string_view text, bool newline) {
  ScreenContext* screen = currentScreen();
  if (screen == nullptr) {
    return;
  }
  std::lock_guard lock(screenLock);
  ScreenContext& s = *screen;
  if (text.size() == 1 && text[0] == inputCursorCode) {
    drawInputCursor(s, s.textCursor.row, s.textCursor.column);
  } else {
    for (char character : text) {
      printCharacter(s, character);
    }
  }
  if (newline) {
    printCharacter(s, carriageReturnCode);
    printCharacter(s, lineFeedCode);
  }
}

// Without a screen there is no keyboard either, so there is nothing to wait for: the
// answer is 0 at once.
int32_t inputInteger(std::string_view prompt, bool addQuestionMark) {
  ScreenContext* screen = currentScreen();
  if (screen == nullptr) {
    return 0;
  }
  printText(prompt, false);
  if (addQuestionMark) {
    printText("? ", false);
  }
  return parseInteger(editLine(*screen));
}
