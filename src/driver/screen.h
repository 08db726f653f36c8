// The 80 x 25 text screen, from row and column 1: each cell a code page 437
// byte and an attribute (foreground in the low four bits, background high).
#ifndef VORLIX_DRIVER_SCREEN_H_
#define VORLIX_DRIVER_SCREEN_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vorlix {

inline constexpr int16_t kScreenRows = 25;
inline constexpr int16_t kScreenColumns = 80;
inline constexpr uint8_t kAttributeNormal = 0x07;  // light grey on black

// Calls `draw(cell, byte)` for each byte of `text` written from `row`,
// `column` that lands on the screen, cell counted from 0 at row 1, column 1
// in reading order: column 81 is column 1 of the next row, and bytes before
// the first cell or past the last are dropped.
template <typename Draw>
void ForEachCell(std::string_view text, int16_t row, int16_t column,
                 Draw draw) {
  const int64_t start =
      (int64_t{row} - 1) * kScreenColumns + (int64_t{column} - 1);
  const int64_t end = std::min(start + static_cast<int64_t>(text.size()),
                               int64_t{kScreenRows} * kScreenColumns);
  for (int64_t cell = std::max<int64_t>(start, 0); cell < end; ++cell) {
    draw(cell, text[static_cast<size_t>(cell - start)]);
  }
}

struct Screen {
  virtual ~Screen() = default;
  // Blanks every cell with attribute 07h; the cursor goes to row 1, column 1.
  virtual void ClearScreen() = 0;
  // Makes the cursor invisible, or visible again.
  virtual void HideCursor() = 0;
  virtual void ShowCursor() = 0;
  // Puts the cursor at `row`, `column`.
  virtual void MoveCursor(int16_t row, int16_t column) = 0;
  // Writes `text` with `attribute` rightwards, wrapping past column 80; the
  // cursor stays and nothing scrolls.
  virtual void PrintAt(std::string_view text, int16_t row, int16_t column,
                       uint8_t attribute) = 0;
  // Sends what was drawn to the display.
  virtual void Flush() = 0;
  // Whether anyone sees it; if not, a failed run says why on standard error.
  virtual bool Shown() const = 0;
};

}  // namespace vorlix

#endif  // VORLIX_DRIVER_SCREEN_H_
