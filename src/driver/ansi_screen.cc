#include "driver/ansi_screen.h"

#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "support/text/pc_text.h"
#include "support/posix/posix.h"

namespace vorlix {

namespace {

// "\x1b[3;12H" puts the terminal cursor at row 3, column 12.
void AppendCursorPosition(std::string& out, int row, int column) {
  out += "\x1b[" + std::to_string(row) + ';' + std::to_string(column) + 'H';
}

}  // namespace

AnsiScreen::AnsiScreen(int fd, bool enabled) : fd_(fd), enabled_(enabled) {}

AnsiScreen AnsiScreen::ForStandardOutput() {
  const char* term = std::getenv("TERM");
  const bool takesEscapes =
      term != nullptr && term[0] != '\0' && std::string_view(term) != "dumb";
  return AnsiScreen(STDOUT_FILENO,
                    takesEscapes && posix::IsTerminal(STDOUT_FILENO));
}

void AnsiScreen::ClearScreen() {
  if (!enabled_) {
    return;
  }
  pending_ += "\x1b[0m\x1b[2J\x1b[H";
  cursorRow_ = 1;
  cursorColumn_ = 1;
}

void AnsiScreen::HideCursor() {
  if (enabled_) {
    pending_ += "\x1b[?25l";
  }
}

void AnsiScreen::ShowCursor() {
  if (enabled_) {
    pending_ += "\x1b[?25h";
  }
}

// The cursor stays inside the 80 x 25 screen, as the grid screen's does.
void AnsiScreen::MoveCursor(int16_t row, int16_t column) {
  if (!enabled_) {
    return;
  }
  cursorRow_ = std::clamp<int16_t>(row, 1, kScreenRows);
  cursorColumn_ = std::clamp<int16_t>(column, 1, kScreenColumns);
  AppendCursorPosition(pending_, cursorRow_, cursorColumn_);
}

// Each row's part of the text is placed, coloured and reset on its own, so
// that the terminal never wraps or scrolls a line itself; cells are counted
// as the grid screen counts them.
void AnsiScreen::PrintAt(std::string_view text, int16_t row, int16_t column,
                         uint8_t attribute) {
  if (!enabled_) {
    return;
  }
  const std::string colours = AttributeSequence(attribute);
  bool inSegment = false;
  ForEachCell(text, row, column, [&](int64_t cell, char byte) {
    const int cellColumn = static_cast<int>(cell % kScreenColumns) + 1;
    if (inSegment && cellColumn == 1) {
      pending_ += kResetColours;
      inSegment = false;
    }
    if (!inSegment) {
      AppendCursorPosition(
          pending_, static_cast<int>(cell / kScreenColumns) + 1, cellColumn);
      pending_ += colours;
      inSegment = true;
    }
    pending_ += Cp437ToUtf8(static_cast<unsigned char>(byte));
  });
  // A segment drawn is ended and the cursor put back where it was.
  if (inSegment) {
    pending_ += kResetColours;
    AppendCursorPosition(pending_, cursorRow_, cursorColumn_);
  }
}

// A failed write loses the picture but never the run: the bulletin is the
// program's result, the screen only shows progress.
void AnsiScreen::Flush() {
  (void)posix::WriteAll(fd_, pending_);
  pending_.clear();
}

}  // namespace vorlix
