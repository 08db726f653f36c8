// An in-memory screen of 80 x 25 cells with a cursor, for looking at what a
// run drew without a terminal.
#ifndef VORLIX_DRIVER_GRID_SCREEN_H_
#define VORLIX_DRIVER_GRID_SCREEN_H_

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "driver/screen.h"

namespace vorlix {

class GridScreen : public Screen {
 public:
  // Starts blank (spaces, attribute 07h) with the cursor visible at 1, 1.
  GridScreen();

  void ClearScreen() override;
  void HideCursor() override;
  void ShowCursor() override;
  void MoveCursor(int16_t row, int16_t column) override;
  // Bytes that would fall below row 25 are dropped.
  void PrintAt(std::string_view text, int16_t row, int16_t column,
               uint8_t attribute) override;
  void Flush() override {}
  bool Shown() const override { return true; }

  // Returns the 80 bytes of `row`.
  std::string RowText(int16_t row) const;
  // Returns `row` without its trailing spaces.
  std::string RowTextTrimmed(int16_t row) const;
  // Returns the attribute of the cell at `row`, `column`.
  uint8_t AttributeAt(int16_t row, int16_t column) const;
  int16_t CursorRow() const { return cursorRow_; }
  int16_t CursorColumn() const { return cursorColumn_; }
  bool CursorVisible() const { return cursorVisible_; }

 private:
  struct Cell {
    char byte;
    uint8_t attribute;
  };
  std::array<Cell, kScreenRows * kScreenColumns> cells_;
  int16_t cursorRow_ = 1;
  int16_t cursorColumn_ = 1;
  bool cursorVisible_ = true;
};

}  // namespace vorlix

#endif  // VORLIX_DRIVER_GRID_SCREEN_H_
