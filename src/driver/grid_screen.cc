/*
 * Keeps a screen as one array of cells, row after row, each a byte and its attribute. Printing
 * fills cells and leaves the cursor alone; the cursor calls change only its place and visibility.
 * Readers take rows and columns from 1 and answer for places outside the screen without touching
 * the array.
 */
#include "driver/grid_screen.h"

#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

namespace vorlix {

namespace {

bool OnScreen(int16_t row, int16_t column) {
  return row >= 1 && row <= kScreenRows && column >= 1 &&
         column <= kScreenColumns;
}

// Row 2, column 3 gives 80 + 2 = 82. The place must be on the screen: row 0 would wrap to a huge
// index.
size_t CellIndex(int16_t row, int16_t column) {
  return static_cast<size_t>(row - 1) * kScreenColumns +
         static_cast<size_t>(column - 1);
}

}  // namespace

GridScreen::GridScreen() {
  GridScreen::ClearScreen();
}

// Leaves a hidden cursor hidden.
void GridScreen::ClearScreen() {
  cells_.fill(Cell{' ', kAttributeNormal});
  cursorRow_ = 1;
  cursorColumn_ = 1;
}

void GridScreen::HideCursor() {
  cursorVisible_ = false;
}

void GridScreen::ShowCursor() {
  cursorVisible_ = true;
}

// A terminal keeps its cursor inside the screen, so this one does too.
void GridScreen::MoveCursor(int16_t row, int16_t column) {
  cursorRow_ = std::clamp<int16_t>(row, 1, kScreenRows);
  cursorColumn_ = std::clamp<int16_t>(column, 1, kScreenColumns);
}

void GridScreen::PrintAt(std::string_view text, int16_t row, int16_t column,
                         uint8_t attribute) {
  // The cell number indexes the array unchecked, so it has to be within the screen.
  ForEachCell(text, row, column, [this, attribute](int64_t cell, char byte) {
    cells_[static_cast<size_t>(cell)] = Cell{byte, attribute};
  });
}

std::string GridScreen::RowText(int16_t row) const {
  // A row outside the screen gives an empty string, not 80 spaces.
  if (row < 1 || row > kScreenRows) {
    return std::string();
  }
  std::string bytes(kScreenColumns, ' ');
  for (int16_t column = 1; column <= kScreenColumns; ++column) {
    bytes[static_cast<size_t>(column - 1)] =
        cells_[CellIndex(row, column)].byte;
  }
  return bytes;
}

std::string GridScreen::RowTextTrimmed(int16_t row) const {
  std::string bytes = RowText(row);
  const size_t last = bytes.find_last_not_of(' ');
  bytes.resize(last == std::string::npos ? 0 : last + 1);
  return bytes;
}

// A cell outside the screen has no attribute; 00h stands in for it.
uint8_t GridScreen::AttributeAt(int16_t row, int16_t column) const {
  if (!OnScreen(row, column)) {
    return 0;
  }
  return cells_[CellIndex(row, column)].attribute;
}

}  // namespace vorlix
