// The text screen of a run: 80 columns by 25 rows, each cell one code page
// 437 byte with a colour attribute (foreground in the low four bits,
// background in the high four). Rows and columns count from 1.
#ifndef VORLIX_DRIVER_SCREEN_H_
#define VORLIX_DRIVER_SCREEN_H_

#include <cstdint>
#include <string_view>

namespace vorlix {

inline constexpr int16_t kScreenRows = 25;
inline constexpr int16_t kScreenColumns = 80;
inline constexpr uint8_t kAttributeNormal = 0x07;  // light grey on black

struct Screen {
  virtual ~Screen() = default;
  // Blanks every cell with attribute 07h and puts the cursor at row 1,
  // column 1.
  virtual void ClearScreen() = 0;
  // Makes the cursor invisible, or visible again.
  virtual void HideCursor() = 0;
  virtual void ShowCursor() = 0;
  // Puts the cursor at `row`, `column`.
  virtual void MoveCursor(int16_t row, int16_t column) = 0;
  // Writes each byte of `text` with `attribute` from `row`, `column` to the
  // right, going on at the start of the next row past column 80. Does not
  // move the cursor and does not scroll.
  virtual void PrintAt(std::string_view text, int16_t row, int16_t column,
                       uint8_t attribute) = 0;
  // Sends what was drawn to the display: as soon as the run screen is
  // drawn, and before the process ends.
  virtual void Flush() = 0;
  // Returns whether what is drawn reaches someone's eyes; when it does not,
  // a failed run says why on standard error instead.
  virtual bool Shown() const = 0;
};

}  // namespace vorlix

#endif  // VORLIX_DRIVER_SCREEN_H_
