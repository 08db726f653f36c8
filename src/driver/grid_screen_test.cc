/*
 * Checks the in-memory screen by drawing on it and reading back its rows, attributes and cursor.
 * The tests share no screen, and the case tables start a new one for each case, so no cell is left
 * over from an earlier case. Where a test must show that nothing else was touched, it counts the
 * cells that differ from the blank state with ChangedCells.
 */
#include "driver/grid_screen.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace vorlix {
namespace {

// The parentheses give a row of 80 spaces; braces would make a string of two characters.
const std::string kBlankRow(kScreenColumns, ' ');

// Returns how many cells differ from a blank cell with attribute 07h.
int ChangedCells(const GridScreen& screen) {
  int changed = 0;
  for (int16_t row = 1; row <= kScreenRows; ++row) {
    const std::string text = screen.RowText(row);
    for (int16_t column = 1; column <= kScreenColumns; ++column) {
      // Byte and attribute both count, so a space drawn in another colour is a change, while a
      // space drawn in 07h cannot be told from a blank cell.
      if (text[static_cast<size_t>(column - 1)] != ' ' ||
          screen.AttributeAt(row, column) != kAttributeNormal) {
        ++changed;
      }
    }
  }
  return changed;
}

TEST(GridScreen, StartsBlankWithVisibleCursorHome) {
  const GridScreen screen;
  EXPECT_EQ(0, ChangedCells(screen));
  EXPECT_EQ(1, screen.CursorRow());
  EXPECT_EQ(1, screen.CursorColumn());
  EXPECT_TRUE(screen.CursorVisible());
}

TEST(ClearScreen, BlanksEveryCellAndHomesTheCursor) {
  GridScreen screen;
  // Fills all 2,000 cells with a byte and an attribute that both differ from blank, so that a
  // clear which resets only one of them is noticed.
  screen.PrintAt(std::string(kScreenRows * kScreenColumns, '\xDB'), 1, 1, 0x4F);
  screen.MoveCursor(12, 40);
  // Without this check, the count of 0 after the clear could also mean that nothing had been
  // drawn.
  ASSERT_EQ(kScreenRows * kScreenColumns, ChangedCells(screen));

  screen.ClearScreen();
  EXPECT_EQ(0, ChangedCells(screen));
  for (int16_t row = 1; row <= kScreenRows; ++row) {
    EXPECT_EQ(kBlankRow, screen.RowText(row)) << "row " << row;
  }
  EXPECT_EQ(1, screen.CursorRow());
  EXPECT_EQ(1, screen.CursorColumn());
}

TEST(PrintAt, WritesBytesWithTheirAttributeAndLeavesTheCursor) {
  GridScreen screen;
  screen.MoveCursor(7, 3);
  screen.PrintAt("\xDA\xC4\xBF", 4, 10, 0x1E);
  screen.PrintAt("ok", 4, 12, 0x0A);  // overwrites the corner at column 12

  // The escape \xC4 ends at the o, which is no hex digit; a letter from a to f there would be read
  // as part of it.
  EXPECT_EQ(std::string(9, ' ') + "\xDA\xC4ok", screen.RowTextTrimmed(4));
  const struct {
    int16_t column;
    uint8_t attribute;
  } kCells[] = {
      {9, 0x07}, {10, 0x1E}, {11, 0x1E}, {12, 0x0A}, {13, 0x0A}, {14, 0x07}};
  // Columns 9 and 14 are the neighbours of the printed text and must keep their 07h.
  for (const auto& cell : kCells) {
    EXPECT_EQ(cell.attribute, screen.AttributeAt(4, cell.column))
        << "column " << cell.column;
  }
  EXPECT_EQ(kBlankRow, screen.RowText(3));
  EXPECT_EQ(kBlankRow, screen.RowText(5));
  EXPECT_EQ(7, screen.CursorRow());
  EXPECT_EQ(3, screen.CursorColumn());
}

TEST(PrintAt, EmptyTextChangesNoCell) {
  GridScreen screen;
  screen.PrintAt("", 1, 1, 0x4F);
  screen.PrintAt("", 25, 80, 0x4F);
  EXPECT_EQ(0, ChangedCells(screen));
}

// Boundaries: the last column of a row, the last cell of the screen, and
// positions outside it on either side.
TEST(PrintAt, WrapsPastColumn80AndDropsWhatFallsOffTheScreen) {
  struct Case {
    const char* label;
    const char* text;
    int16_t row;
    int16_t column;
    int16_t expectedRow;  // where the first kept byte lands, 0 for none
    int16_t expectedColumn;
    const char* expectedKept;  // the bytes that land, in reading order
  };
  // A position becomes the offset (row - 1) * 80 + (column - 1). Row 0, column 80 is offset -1, so
  // A is dropped and B lands in cell 1,1. The two extreme positions give offsets of about -2.65
  // and +2.65 million, which would not fit in 16 bits.
  const Case kCases[] = {
      {"wraps at column 80", "ABCD", 1, 79, 1, 79, "ABCD"},
      {"wraps from the last column", "AB", 10, 80, 10, 80, "AB"},
      {"column 81 is the next row", "AB", 3, 81, 4, 1, "AB"},
      {"column 161 is two rows on", "AB", 3, 161, 5, 1, "AB"},
      {"last cell of the screen", "XYZ", 25, 80, 25, 80, "X"},
      {"row 25 cut at its end", "XYZ", 25, 79, 25, 79, "XY"},
      {"below the screen", "XYZ", 26, 1, 0, 0, ""},
      {"column 0 drops one byte", "ABC", 1, 0, 1, 1, "BC"},
      {"negative column", "ABC", 1, -1, 1, 1, "C"},
      {"row 0 ends before the screen", "ABC", 0, 1, 0, 0, ""},
      {"row 0 column 80 reaches cell 1,1", "ABC", 0, 80, 1, 1, "BC"},
      {"most negative position", "ABC", -32768, -32768, 0, 0, ""},
      {"largest position", "ABC", 32767, 32767, 0, 0, ""},
  };
  for (const Case& c : kCases) {
    GridScreen screen;
    screen.PrintAt(c.text, c.row, c.column, 0x1F);
    std::string screenText;
    for (int16_t row = 1; row <= kScreenRows; ++row) {
      screenText += screen.RowText(row);
    }
    const std::string kept = c.expectedKept;
    std::string expected(kScreenRows * kScreenColumns, ' ');
    // Cases that keep nothing have row and column 0, whose offset would wrap to a huge number and
    // make replace throw.
    if (!kept.empty()) {
      expected.replace(static_cast<size_t>(c.expectedRow - 1) * kScreenColumns +
                           static_cast<size_t>(c.expectedColumn - 1),
                       kept.size(),
                       kept);
    }
    EXPECT_EQ(expected, screenText) << c.label;
    // No text here holds a space, so each kept byte changes exactly one cell; a stray attribute
    // elsewhere would raise the count.
    EXPECT_EQ(static_cast<int>(kept.size()), ChangedCells(screen)) << c.label;
  }
}

TEST(PrintAt, KeepsEveryByteValue) {
  std::string all;
  for (int byte = 0; byte < 256; ++byte) {
    all.push_back(static_cast<char>(byte));
  }
  GridScreen screen;
  screen.PrintAt(all, 1, 1, 0x07);
  std::string back;
  for (int16_t row = 1; row <= 4; ++row) {
    // 256 bytes fill three rows of 80 and 16 cells of the fourth, so four rows are read and the
    // blanks behind are cut off. NUL, CR and LF take a cell like any other byte.
    back += screen.RowText(row);
  }
  EXPECT_EQ(all, back.substr(0, 256));
}

TEST(RowTextTrimmed, DropsOnlyTrailingSpaces) {
  struct Case {
    const char* label;
    std::string text;
    int16_t column;
    std::string expected;
  };
  const Case kCases[] = {
      {"blank row", "", 1, ""},
      {"leading and inner spaces stay", "a  b  ", 3, "  a  b"},
      {"a byte in column 80", "z", 80, std::string(79, ' ') + "z"},
      {"NUL and no-break space are not spaces",
       std::string("x\0\xFF", 3),
       1,
       std::string("x\0\xFF", 3)},
  };
  for (const Case& c : kCases) {
    GridScreen screen;
    screen.PrintAt(c.text, 2, c.column, 0x07);
    EXPECT_EQ(c.expected, screen.RowTextTrimmed(2)) << c.label;
  }
}

TEST(RowText, GivesNothingOutsideTheScreen) {
  GridScreen screen;
  EXPECT_EQ("", screen.RowText(0));
  EXPECT_EQ("", screen.RowText(26));
  EXPECT_EQ("", screen.RowTextTrimmed(-1));
  // 0 differs from the 07h of a blank cell, so it shows that no cell was read.
  EXPECT_EQ(0, screen.AttributeAt(0, 1));
  EXPECT_EQ(0, screen.AttributeAt(1, 81));
  EXPECT_EQ(0, screen.AttributeAt(26, 1));
}

TEST(MoveCursor, KeepsTheCursorInsideTheScreen) {
  struct Case {
    int16_t row;
    int16_t column;
    int16_t expectedRow;
    int16_t expectedColumn;
  };
  const Case kCases[] = {
      {7, 1, 7, 1},
      {25, 80, 25, 80},
      {26, 81, 25, 80},
      {0, 0, 1, 1},
      {-32768, 32767, 1, 80},
  };
  // Unlike PrintAt, which carries column 81 over to the next row, the cursor stops at the nearest
  // edge, row and column each for itself.
  for (const Case& c : kCases) {
    GridScreen screen;
    screen.MoveCursor(c.row, c.column);
    EXPECT_EQ(c.expectedRow, screen.CursorRow()) << c.row << "," << c.column;
    EXPECT_EQ(c.expectedColumn, screen.CursorColumn())
        << c.row << "," << c.column;
  }
}

TEST(HideCursor, ShowCursorUndoesIt) {
  GridScreen screen;
  screen.HideCursor();
  EXPECT_FALSE(screen.CursorVisible());
  // Clearing moves the cursor home but must not make it visible again; only ShowCursor does that.
  screen.ClearScreen();
  EXPECT_FALSE(screen.CursorVisible());
  screen.ShowCursor();
  EXPECT_TRUE(screen.CursorVisible());
}

}  // namespace
}  // namespace vorlix
