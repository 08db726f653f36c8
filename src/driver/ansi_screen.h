// The screen drawn on a terminal with ANSI escape sequences: attributes as
// the 16 PC colours, code page 437 bytes as the matching Unicode characters
// in UTF-8. When the output is not a terminal, or the terminal takes no
// escape codes, nothing is drawn at all.
#ifndef VORLIX_DRIVER_ANSI_SCREEN_H_
#define VORLIX_DRIVER_ANSI_SCREEN_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "driver/screen.h"

namespace vorlix {

class AnsiScreen : public Screen {
 public:
  // Draws on `fd` when `enabled`; a disabled screen writes nothing.
  AnsiScreen(int fd, bool enabled);
  // Draws on standard output when it is a terminal that takes escape
  // codes: TERM is set and is not "dumb".
  static AnsiScreen ForStandardOutput();

  void ClearScreen() override;
  void HideCursor() override;
  void ShowCursor() override;
  void MoveCursor(int16_t row, int16_t column) override;
  void PrintAt(std::string_view text, int16_t row, int16_t column,
               uint8_t attribute) override;
  // Writes the pending escape sequences and characters.
  void Flush() override;
  bool Shown() const override { return enabled_; }

  // Returns what is waiting to be written, for tests.
  const std::string& Pending() const { return pending_; }

 private:
  int fd_;
  bool enabled_;
  int16_t cursorRow_ = 1;
  int16_t cursorColumn_ = 1;
  std::string pending_;
};

}  // namespace vorlix

#endif  // VORLIX_DRIVER_ANSI_SCREEN_H_
