// Text console and line editor on a screen in memory. What a cell shows is read back from
// its pixels by comparing them with the character set, so the tests see what a user sees.

#include "display/text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "display/font.h"
#include "display/screen.h"
#include "input/input.h"
#include "platform/pending_input.h"
#include "tests/display/memory_screen.h"

namespace {

constexpr uint32_t yellow = 0xFFFF00;
constexpr uint32_t darkGreen = 0x143214;
constexpr int32_t enterKey = 13;
constexpr int32_t lineFeedKey = 10;
constexpr int32_t backspaceKey = 8;
constexpr int32_t tabKey = 9;
constexpr int32_t leftKey = extendedKey(0x4B);
constexpr int32_t rightKey = extendedKey(0x4D);
constexpr int32_t upKey = extendedKey(0x48);
constexpr int32_t downKey = extendedKey(0x50);
constexpr int32_t homeKey = extendedKey(0x47);
constexpr int32_t endKey = extendedKey(0x4F);
constexpr int32_t deleteKey = extendedKey(0x53);
constexpr int32_t functionKey1 = extendedKey(0x3B);
constexpr int32_t editorKeyWait = -1;  // the editor sleeps until a key comes
const std::string prompt = "Spielfeld 1 - 4 ";
const std::string shownPrompt = "Spielfeld 1 - 4 ? ";

// --- Reading the screen back. -------------------------------------------------------------

// The glyph row bits a cell shows; false when a pixel is neither text colour.
bool cellBits(ScreenContext& s, int32_t row, int32_t column, std::vector<uint8_t>& bits) {
  bits.assign(s.cellHeight, 0);
  for (int32_t y = 0; y < s.cellHeight; ++y) {
    const uint32_t* pixels = pixelRow(s, row * s.cellHeight + y) + column * cellWidth;
    for (int32_t x = 0; x < cellWidth; ++x) {
      if (pixels[x] == s.foreground) {
        bits[y] |= uint8_t(0x80 >> x);
      } else if (pixels[x] != s.background) {
        return false;
      }
    }
  }
  return true;
}

// The character a cell (0-based) shows: ' ' for an empty cell, '?' when no glyph matches.
char shownCharacter(ScreenContext& s, int32_t row, int32_t column) {
  std::vector<uint8_t> bits;
  if (!cellBits(s, row, column, bits)) {
    return '?';
  }
  if (std::all_of(bits.begin(), bits.end(), [](uint8_t b) { return b == 0; })) {
    return ' ';
  }
  const uint8_t* font = fontForCellHeight(s.cellHeight);
  for (int32_t code = 1; code < 256; ++code) {
    if (std::equal(bits.begin(), bits.end(), font + code * s.cellHeight)) {
      return static_cast<char>(code);
    }
  }
  return '?';
}

std::string withoutTrailingBlanks(const std::string& text) {
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

// Text row `row` (1-based) as shown, without trailing blanks.
std::string shownRow(ScreenContext& s, int32_t row) {
  std::string text;
  for (int32_t column = 0; column < s.textColumns; ++column) {
    text += shownCharacter(s, row - 1, column);
  }
  return withoutTrailingBlanks(text);
}

// Text row `row` (1-based) as recorded in the text-cell store, without trailing blanks; the
// empty glyphs 0 and 255 count as blanks, as on the screen.
std::string storedRow(ScreenContext& s, int32_t row) {
  auto first = s.textCells.begin() + (row - 1) * s.textColumns;
  std::string text(first, first + s.textColumns);
  for (char& c : text) {
    c = c == '\0' || c == '\xFF' ? ' ' : c;
  }
  return withoutTrailingBlanks(text);
}

bool rowIs(ScreenContext& s, int32_t y, int32_t left, int32_t count, uint32_t colour) {
  const uint32_t* pixels = pixelRow(s, y) + left;
  return std::all_of(pixels, pixels + count, [&](uint32_t p) { return p == colour; });
}

bool wholeScreenIs(ScreenContext& s, uint32_t colour) {
  return std::all_of(s.pages[0].begin(), s.pages[0].end(), [&](uint32_t p) { return p == colour; });
}

// --- Typing through the pause seam. -------------------------------------------------------

// Each pause of the line editor delivers the next scripted key, as if the user typed one key
// per poll. When the script runs out, Enter ends the line and the test fails.
struct TypingScript {
  std::vector<int32_t> keys;
  size_t next = 0;
  std::vector<int32_t> pauses;
  bool ranOut = false;
  bool checkLock = false;
  bool lockHeldInPause = false;
  std::function<void(size_t pause)> atPause;
};
TypingScript typing;

bool screenLockIsFree() {
  // Asked from another thread: try_lock on a mutex the caller owns would be undefined.
  return std::async(std::launch::async,
                    [] {
                      if (!screenLock.try_lock()) {
                        return false;
                      }
                      screenLock.unlock();
                      return true;
                    })
      .get();
}

void typeNextKey(int32_t ms) {
  typing.pauses.push_back(ms);
  if (typing.checkLock && !screenLockIsFree()) {
    typing.lockHeldInPause = true;
  }
  if (typing.atPause) {
    typing.atPause(typing.pauses.size() - 1);
  }
  int32_t key = enterKey;
  if (typing.next < typing.keys.size()) {
    key = typing.keys[typing.next++];
  } else {
    typing.ranOut = true;
  }
  std::lock_guard lock(pendingInputLock);
  pushKey(key);
}

std::vector<int32_t> keysOf(std::string_view text) {
  std::vector<int32_t> keys;
  for (char c : text) {
    keys.push_back(static_cast<uint8_t>(c));
  }
  return keys;
}

std::vector<int32_t> operator+(std::vector<int32_t> a, const std::vector<int32_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class TextTest : public MemoryScreenTest {
 protected:
  void SetUp() override {
    MemoryScreenTest::SetUp();
    setColours(yellow, darkGreen);
    clearScreen();
    typing = TypingScript{};
  }

  int32_t answer(const std::vector<int32_t>& keys) {
    typing.keys = keys;
    typing.next = 0;
    typing.pauses.clear();
    typing.ranOut = false;
    useTestPlatform(typeNextKey);
    int32_t value = inputInteger(prompt, true);
    EXPECT_FALSE(typing.ranOut) << "the editor asked for more keys than were typed";
    return value;
  }
};

// --- Parsing. ----------------------------------------------------------------------------

struct ParseCase {
  std::string line;
  int32_t expected;
};

TEST(ParseInteger, ReadsOneNumericField) {
  const std::string zeros21(21, '0');
  const ParseCase cases[] = {
      // The answers the prompts expect.
      {"3", 3},
      {"2.5", 2},
      {"3.5", 4},
      {"&H1F", 31},
      {"", 0},
      {"7 9", 7},
      // Signs.
      {"-17", -17},
      {"+17", 17},
      {"-", 0},
      {"--5", 0},
      {"- 5", 0},
      // Prefixes in either case; digits end at the first one the base lacks.
      {"&h1f", 31},
      {"&HfF", 255},
      {"&O17", 15},
      {"&o17", 15},
      {"&B101", 5},
      {"&b101", 5},
      {"&o78", 7},
      {"&b102", 2},
      {"&H", 0},
      {"&x5", 0},
      {"-&H5", 0},
      // Decimal fractions round to the nearest integer, ties to even.
      {"0.5", 0},
      {"1.5", 2},
      {"-2.5", -2},
      {"-3.5", -4},
      {"2.50001", 3},
      {"2.49999", 2},
      {".5", 0},
      {".51", 1},
      {"-.6", -1},
      {"7.", 7},
      {".", 0},
      {"1.2.3", 1},
      {"1.5e3", 2},
      // Leading blanks and tabs; the field's ends.
      {"  \t 42", 42},
      {"\t-8", -8},
      {"12,34", 12},
      {"12\t34", 12},
      {"12\r", 12},
      {"12\n5", 12},
      {"12abc", 12},
      {"abc", 0},
      {" \t ", 0},
      // At most 22 characters, counted from the field's start.
      {zeros21 + "5", 5},
      {zeros21 + "05", 0},
      {"  " + zeros21 + "5", 5},
      {"2.5" + std::string(18, '0') + "1", 3},
      {"2.5" + std::string(19, '0') + "1", 2},
      // Beyond 32 bits the value saturates.
      {"2147483647", INT32_MAX},
      {"2147483648", INT32_MAX},
      {"-2147483648", INT32_MIN},
      {"-2147483649", INT32_MIN},
      {"9999999999999999999999", INT32_MAX},
      {"-999999999999999999999", INT32_MIN},
      {"&H7FFFFFFF", INT32_MAX},
      {"&H80000000", INT32_MAX},
      {"&HFFFFFFFF", INT32_MAX},
      {"&HFFFFFFFFFFFFFFFFFFFF", INT32_MAX},
      {"&B" + std::string(20, '1'), (1 << 20) - 1},
      {"2147483646.5", 2147483646},
      {"2147483647.5", INT32_MAX},
      {"-2147483647.5", INT32_MIN},
      {"-2147483648.5", INT32_MIN},
      {"-99999999999.5", INT32_MIN},
  };
  for (const ParseCase& c : cases) {
    EXPECT_EQ(parseInteger(c.line), c.expected) << '"' << c.line << '"';
  }
}

// --- The line editor. -------------------------------------------------------------------

TEST_F(TextTest, PromptAndTypedAnswersEndedByEnter) {
  const ParseCase cases[] = {
      {"3", 3}, {"2.5", 2}, {"3.5", 4}, {"&H1F", 31}, {"", 0}, {"7 9", 7},
  };
  for (const ParseCase& c : cases) {
    clearScreen();
    ASSERT_EQ(setTextCursor(10, 20), DisplayError::None);
    EXPECT_EQ(answer(keysOf(c.line) + std::vector{enterKey}), c.expected) << c.line;
    EXPECT_EQ(shownRow(screen(), 10),
              withoutTrailingBlanks(std::string(19, ' ') + shownPrompt + c.line));
    // The cursor stays after the answer; no new line follows it.
    EXPECT_EQ(screen().textCursor.row, 9);
    EXPECT_EQ(screen().textCursor.column, 19 + int32_t(shownPrompt.size() + c.line.size()));
  }
}

TEST_F(TextTest, SleepsUntilEachKeyWithoutHoldingTheLock) {
  typing.checkLock = true;
  EXPECT_EQ(answer({'4', '2', enterKey}), 42);
  EXPECT_EQ(typing.pauses, (std::vector<int32_t>{editorKeyWait, editorKeyWait, editorKeyWait}));
  EXPECT_FALSE(typing.lockHeldInPause);
}

struct EditCase {
  const char* what;
  std::vector<int32_t> keys;
  int32_t expected;
  std::string shown;  // the answer as it stays on the screen
};

TEST_F(TextTest, EditingKeys) {
  const EditCase cases[] = {
      {"left arrows then insert", {'1', '2', leftKey, leftKey, '3', enterKey}, 312, "312"},
      {"right arrow moves back", {'1', '2', leftKey, leftKey, rightKey, '3', enterKey}, 132, "132"},
      {"backspace", {'1', '2', '3', backspaceKey, enterKey}, 12, "12"},
      {"backspace in the middle", {'1', '2', '3', leftKey, backspaceKey, enterKey}, 13, "13"},
      {"home then delete", {'1', '2', '3', homeKey, deleteKey, enterKey}, 23, "23"},
      {"end then insert", {'1', '2', homeKey, endKey, '3', enterKey}, 123, "123"},
      {"escape erases the line", {'5', '5', '5', escapeKey, '7', enterKey}, 7, "7"},
      {"escape in the middle", {'5', '5', leftKey, escapeKey, '8', enterKey}, 8, "8"},
      {"keys at the line's ends do nothing",
       {leftKey, backspaceKey, homeKey, '4', rightKey, deleteKey, endKey, enterKey},
       4,
       "4"},
      {"up and down within one row do nothing", {'6', upKey, downKey, '1', enterKey}, 61, "61"},
      {"keys without meaning are ignored",
       {'5', functionKey1, closeKeyCode, 1, 31, enterKey},
       5,
       "5"},
      {"tab inserts blanks to the next multiple of 8",
       {'1', tabKey, '2', enterKey},
       1,
       std::string("1").append(5, ' ') + "2"},
      {"line feed ends the line too", {'9', lineFeedKey}, 9, "9"},
      {"characters above 127 are taken", {'3', 0xC8, 0xFF, enterKey}, 3, "3\xC8"},
  };
  for (const EditCase& c : cases) {
    clearScreen();
    EXPECT_EQ(answer(c.keys), c.expected) << c.what;
    EXPECT_EQ(shownRow(screen(), 1), shownPrompt + c.shown) << c.what;
    EXPECT_EQ(storedRow(screen(), 1), shownRow(screen(), 1)) << c.what;
  }
}

TEST_F(TextTest, InputCursorShowsWhileWaitingAndGoesAfterEachKey) {
  ASSERT_EQ(setTextCursor(10, 20), DisplayError::None);
  const int32_t row = 9;
  const int32_t column = 19 + int32_t(shownPrompt.size());
  const int32_t cellTop = row * 16;
  const uint8_t* three = font8x16 + '3' * 16;
  auto cursorUnder = [&](int32_t atColumn, const uint8_t* glyph) {
    for (int32_t y = 0; y < 15; ++y) {
      for (int32_t x = 0; x < cellWidth; ++x) {
        bool set = glyph != nullptr && (glyph[y] & (0x80 >> x)) != 0;
        if (pixel(atColumn * cellWidth + x, cellTop + y) != (set ? yellow : darkGreen)) {
          return false;
        }
      }
    }
    return rowIs(screen(), cellTop + 15, atColumn * cellWidth, cellWidth, yellow);
  };
  std::vector<bool> seen;
  typing.atPause = [&](size_t pause) {
    switch (pause) {
      case 0:  // waiting for the first key at the start of the empty line
        seen.push_back(cursorUnder(column, nullptr));
        break;
      case 1:  // after "3": the cursor has moved on and the 3 is whole again
        seen.push_back(cursorUnder(column + 1, nullptr) &&
                       shownCharacter(screen(), row, column) == '3');
        break;
      case 2:  // after the left arrow: the cursor lies under the 3, the cell after is blank
        seen.push_back(cursorUnder(column, three) &&
                       shownCharacter(screen(), row, column + 1) == ' ');
        break;
    }
  };
  EXPECT_EQ(answer({'3', leftKey, enterKey}), 3);
  EXPECT_EQ(seen, (std::vector<bool>{true, true, true}));
  EXPECT_EQ(shownCharacter(screen(), row, column), '3');
  EXPECT_EQ(shownCharacter(screen(), row, column + 1), ' ');
  EXPECT_EQ(screen().textCursor.column, column + 1);
}

TEST_F(TextTest, LongAnswerWrapsOntoTheNextRowAndScrollsAtTheBottom) {
  const size_t onFirstRow = 80 - shownPrompt.size();
  // Exactly filling the prompt's row already moves the cursor, and so the screen, on.
  for (size_t length : {onFirstRow, onFirstRow + 8}) {
    clearScreen();
    ASSERT_EQ(setTextCursor(29, 1), DisplayError::None);
    printText("above", true);  // row 30 now holds the prompt; row 29 holds "above"
    std::string typed = std::string("1").append(length - 1, '0');
    EXPECT_EQ(answer(keysOf(typed) + std::vector{enterKey}), INT32_MAX);  // 22-digit field
    EXPECT_EQ(shownRow(screen(), 28), "above") << length;
    EXPECT_EQ(shownRow(screen(), 29), shownPrompt + typed.substr(0, onFirstRow)) << length;
    EXPECT_EQ(shownRow(screen(), 30), typed.substr(onFirstRow)) << length;
    EXPECT_EQ(screen().textCursor.row, 29) << length;
    EXPECT_EQ(screen().textCursor.column, int32_t(length - onFirstRow)) << length;
  }
}

TEST_F(TextTest, UpAndDownMoveByOneScreenRowAcrossTheWrap) {
  std::vector<int32_t> keys = keysOf(std::string(100, '1'));
  keys.push_back(upKey);  // from index 100 to 20
  keys.push_back('2');
  keys.push_back(downKey);  // from index 21 to 101, the end
  keys.push_back('3');
  keys.push_back(enterKey);
  answer(keys);
  std::string expected = std::string(20, '1') + "2" + std::string(80, '1') + "3";
  size_t onFirstRow = 80 - shownPrompt.size();
  EXPECT_EQ(shownRow(screen(), 1), shownPrompt + expected.substr(0, onFirstRow));
  EXPECT_EQ(shownRow(screen(), 2), expected.substr(onFirstRow));
  EXPECT_EQ(storedRow(screen(), 2), expected.substr(onFirstRow));
}

TEST_F(TextTest, AnswerLongerThanTheScreenIsTakenAndCanBeErased) {
  const int32_t typed = 3000;  // more than the 2400 cells of the screen
  const std::vector<int32_t> erasers[] = {
      {escapeKey},
      std::vector<int32_t>(typed + 1, backspaceKey),
  };
  for (const std::vector<int32_t>& eraser : erasers) {
    clearScreen();
    std::vector<int32_t> keys = keysOf(std::string(typed, 'x'));
    keys.push_back(homeKey);
    keys.push_back('y');
    keys.push_back(endKey);
    keys = keys + eraser + keysOf("42") + std::vector{enterKey};
    EXPECT_EQ(answer(keys), 42) << eraser.size();
    // The prompt has long scrolled away; the erased line leaves an empty print range.
    EXPECT_EQ(shownRow(screen(), 1), "42") << eraser.size();
    for (int32_t row = 2; row <= 30; ++row) {
      EXPECT_EQ(shownRow(screen(), row), "") << row;
    }
    EXPECT_EQ(screen().textCursor.row, 0);
    EXPECT_EQ(screen().textCursor.column, 2);
  }
}

TEST_F(TextTest, WithoutAScreenTheAnswerIsZeroAtOnce) {
  closeScreen();
  printText("nothing to draw on", true);
  useTestPlatform(typeNextKey);
  EXPECT_EQ(inputInteger(prompt, true), 0);
  EXPECT_TRUE(typing.pauses.empty());
}

// --- Printing. ---------------------------------------------------------------------------

struct GlyphCase {
  int32_t gridRows;  // of 80 columns
  int32_t cellHeight;
  const uint8_t* font;
};

TEST_F(TextTest, GlyphIsDrawnOpaqueWithExactPixels) {
  const GlyphCase cases[] = {{30, 16, font8x16}, {34, 14, font8x14}, {60, 8, font8x8}};
  for (const GlyphCase& c : cases) {
    setTextGrid(80, c.gridRows);
    ASSERT_EQ(screen().cellHeight, c.cellHeight);
    ASSERT_TRUE(wholeScreenIs(screen(), darkGreen));
    clearDirtyRows();
    printText("E", false);
    const uint8_t* glyph = c.font + 'E' * c.cellHeight;
    int32_t wrong = 0;
    for (int32_t y = 0; y < screen().height; ++y) {
      for (int32_t x = 0; x < screen().width; ++x) {
        bool inCell = x < cellWidth && y < c.cellHeight;
        bool set = inCell && (glyph[y] & (0x80 >> x)) != 0;
        wrong += pixel(x, y) != (set ? yellow : darkGreen);
      }
    }
    EXPECT_EQ(wrong, 0) << "8x" << c.cellHeight;
    for (int32_t y = 0; y < screen().height; ++y) {
      ASSERT_EQ(screen().dirtyRows[y] != 0, y < c.cellHeight) << "8x" << c.cellHeight << " " << y;
    }
    EXPECT_EQ(screen().textCells[0], 'E');
    EXPECT_EQ(screen().textCursor.column, 1);
  }
}

TEST_F(TextTest, CharacterSetsHoldTheirKnownShapes) {
  // Glyph 0 and the blank are empty, the full block is full in every cell height.
  const std::pair<const uint8_t*, int32_t> fonts[] = {{font8x8, 8}, {font8x14, 14}, {font8x16, 16}};
  for (auto [font, height] : fonts) {
    EXPECT_EQ(fontForCellHeight(height), font);
    for (int32_t y = 0; y < height; ++y) {
      EXPECT_EQ(font[0 * height + y], 0);
      EXPECT_EQ(font[' ' * height + y], 0);
      EXPECT_EQ(font[219 * height + y], 0xFF);
    }
  }
  EXPECT_EQ(fontForCellHeight(12), nullptr);
}

struct GridCase {
  int32_t columns;
  int32_t rows;
  bool accepted;
  int32_t cellHeight;  // afterwards
};

TEST_F(TextTest, TextGridAcceptsOnlyTheThreeCellSizes) {
  const GridCase cases[] = {
      {80, 34, true, 14}, {80, 33, true, 14},   {80, 40, false, 16}, {80, 60, true, 8},
      {0, 34, true, 14},  {100, 30, false, 16}, {0, 0, false, 16},   {-5, 30, true, 16},
  };
  for (const GridCase& c : cases) {
    ASSERT_EQ(setScreenMode(18, 32, 0, fullScreenFlag, 0), DisplayError::None);
    setColours(yellow, darkGreen);
    clearScreen();
    setTextCursor(5, 5);
    printText("mark", false);
    uint32_t previous = setTextGrid(c.columns, c.rows);
    std::string what = std::to_string(c.columns) + "x" + std::to_string(c.rows);
    EXPECT_EQ(previous, 80u | 30u << 16) << what;
    EXPECT_EQ(screen().cellHeight, c.cellHeight) << what;
    int32_t rows = c.accepted && c.rows > 0 ? c.rows : 30;
    EXPECT_EQ(screen().textRows, rows) << what;
    EXPECT_EQ(screen().textColumns, 80) << what;
    EXPECT_EQ(screen().textCells.size(), size_t(80 * rows)) << what;
    EXPECT_EQ(screen().viewPrintBottom, rows - 1) << what;
    EXPECT_EQ(wholeScreenIs(screen(), darkGreen), c.accepted) << what;
    EXPECT_EQ(screen().textCursor.row, c.accepted ? 0 : 4) << what;
  }
}

struct CursorCase {
  int32_t row;
  int32_t column;
  DisplayError result;
};

TEST_F(TextTest, CursorOutsideTheGridIsRefusedAndLeftWhereItWas) {
  const CursorCase cases[] = {
      {31, 1, DisplayError::IllegalFunctionCall},
      {1, 81, DisplayError::IllegalFunctionCall},
      {-1, 1, DisplayError::IllegalFunctionCall},
      {1, -1, DisplayError::IllegalFunctionCall},
      {0, 0, DisplayError::None},
      {30, 80, DisplayError::None},
  };
  for (const CursorCase& c : cases) {
    clearScreen();
    ASSERT_EQ(setTextCursor(5, 7), DisplayError::None);
    EXPECT_EQ(setTextCursor(c.row, c.column), c.result) << c.row << "," << c.column;
    if (c.result != DisplayError::None) {
      printText("A", false);
      EXPECT_EQ(shownRow(screen(), 5), "      A") << c.row << "," << c.column;
    }
  }
  ASSERT_EQ(setTextCursor(5, 7), DisplayError::None);
  ASSERT_EQ(setTextCursor(0, 2), DisplayError::None);  // keeps the row
  EXPECT_EQ(screen().textCursor.row, 4);
  EXPECT_EQ(screen().textCursor.column, 1);
}

TEST_F(TextTest, TextWrapsAtTheLastColumn) {
  setTextCursor(1, 79);
  printText("ABC", false);
  EXPECT_EQ(shownRow(screen(), 1), std::string(78, ' ') + "AB");
  EXPECT_EQ(shownRow(screen(), 2), "C");
  EXPECT_EQ(screen().textCursor.row, 1);
  EXPECT_EQ(screen().textCursor.column, 1);
}

TEST_F(TextTest, PrintingPastTheLastRowScrollsThePrintRange) {
  printText("first", true);
  printText("second", false);
  setTextCursor(30, 80);
  clearDirtyRows();
  printText("Z", false);  // the last cell: the cursor wraps below the grid
  EXPECT_EQ(shownRow(screen(), 1), "second");
  EXPECT_EQ(shownRow(screen(), 29), std::string(79, ' ') + "Z");
  for (int32_t y = 464; y < 480; ++y) {
    EXPECT_TRUE(rowIs(screen(), y, 0, 640, darkGreen)) << y;
  }
  EXPECT_EQ(storedRow(screen(), 1), "second");
  EXPECT_EQ(storedRow(screen(), 29), std::string(79, ' ') + "Z");
  EXPECT_EQ(storedRow(screen(), 30), "");
  EXPECT_TRUE(std::all_of(screen().dirtyRows.begin(), screen().dirtyRows.end(),
                          [](uint8_t d) { return d != 0; }));
  EXPECT_EQ(screen().textCursor.row, 29);
  EXPECT_EQ(screen().textCursor.column, 0);

  printText("last", true);  // a new line on the last row scrolls too
  EXPECT_EQ(shownRow(screen(), 29), "last");
  EXPECT_EQ(shownRow(screen(), 30), "");
  EXPECT_EQ(screen().textCursor.row, 29);
}

struct ControlCase {
  const char* what;
  std::string text;
  std::string row1;
  std::string row2;
  int32_t cursorRow;
  int32_t cursorColumn;
};

TEST_F(TextTest, ControlCharacters) {
  const ControlCase cases[] = {
      {"bell draws nothing", "A\aB", "AB", "", 0, 2},
      {"backspace steps back", "AB\bC", "AC", "", 0, 2},
      {"backspace stops at column 1", "\b\bA", "A", "", 0, 1},
      {"tab prints blanks to column 9", "XXXXXXXXXX\rA\tB", "A       BX", "", 0, 9},
      {"tab from column 8 moves one", "1234567\tB", "1234567 B", "", 0, 9},
      {"tab at column 9 goes to 17", "12345678\tB", "12345678        B", "", 0, 17},
      {"carriage return goes to column 1", "ABC\rX", "XBC", "", 0, 1},
      {"line feed goes to column 1 of the next row", "AB\nC", "AB", "C", 1, 1},
      {"newline flag adds carriage return and line feed", "AB", "AB", "", 1, 0},
      {"other control codes are glyphs", "\x01\x0C\x1F", "\x01\x0C\x1F", "", 0, 3},
      {"255 among other characters is a blank glyph",
       "A\xFF\xFF"
       "B",
       "A  B", "", 0, 4},
  };
  for (const ControlCase& c : cases) {
    clearScreen();
    printText(c.text, std::string_view(c.what).starts_with("newline"));
    EXPECT_EQ(shownRow(screen(), 1), c.row1) << c.what;
    EXPECT_EQ(shownRow(screen(), 2), c.row2) << c.what;
    EXPECT_EQ(storedRow(screen(), 1), c.row1) << c.what;
    EXPECT_EQ(screen().textCursor.row, c.cursorRow) << c.what;
    EXPECT_EQ(screen().textCursor.column, c.cursorColumn) << c.what;
  }
}

TEST_F(TextTest, TabAtTheEndOfARowWrapsToTheNextRow) {
  setTextCursor(1, 79);
  printText("\tB", false);
  EXPECT_EQ(shownRow(screen(), 2), "B");
  EXPECT_EQ(screen().textCursor.row, 1);
  EXPECT_EQ(screen().textCursor.column, 1);
}

TEST_F(TextTest, CharacterTwoHundredFiftyFiveAloneDrawsTheInputCursorOverTheCell) {
  printText("E", false);
  setTextCursor(1, 1);
  clearDirtyRows();
  printText("\xFF", false);
  const uint8_t* e = font8x16 + 'E' * 16;
  for (int32_t y = 0; y < 15; ++y) {
    for (int32_t x = 0; x < cellWidth; ++x) {
      EXPECT_EQ(pixel(x, y), (e[y] & (0x80 >> x)) != 0 ? yellow : darkGreen) << x << "," << y;
    }
  }
  EXPECT_TRUE(rowIs(screen(), 15, 0, cellWidth, yellow));
  EXPECT_TRUE(rowIs(screen(), 15, cellWidth, 640 - cellWidth, darkGreen));
  EXPECT_EQ(screen().dirtyRows[15], 1);
  EXPECT_EQ(screen().dirtyRows[14], 0);
  EXPECT_EQ(screen().textCursor.column, 0);
  EXPECT_EQ(screen().textCells[0], 'E');
}

}  // namespace
