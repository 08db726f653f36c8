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

constexpr int64_t kCellCount = int64_t{kScreenRows} * kScreenColumns;

void AppendNumber(std::string& out, int value) {
  char digits[12];
  size_t count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0);
  while (count > 0) {
    out.push_back(digits[--count]);
  }
}

// "\x1b[3;12H" puts the terminal cursor at row 3, column 12.
void AppendCursorPosition(std::string& out, int row, int column) {
  out += "\x1b[";
  AppendNumber(out, row);
  out.push_back(';');
  AppendNumber(out, column);
  out.push_back('H');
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
// that the terminal never wraps or scrolls a line itself. Cells are counted
// as GridScreen counts them: column 81 is column 1 of the next row, and bytes
// before row 1, column 1 or past row 25, column 80 are dropped.
void AnsiScreen::PrintAt(std::string_view text, int16_t row, int16_t column,
                         uint8_t attribute) {
  if (!enabled_) {
    return;
  }
  const int64_t start =
      (int64_t{row} - 1) * kScreenColumns + (int64_t{column} - 1);
  const std::string colours = AttributeSequence(attribute);
  bool drewAny = false;
  bool inSegment = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const int64_t offset = start + static_cast<int64_t>(i);
    if (offset < 0) {
      continue;
    }
    if (offset >= kCellCount) {
      break;
    }
    const int cellColumn = static_cast<int>(offset % kScreenColumns) + 1;
    if (inSegment && cellColumn == 1) {
      pending_ += kResetColours;
      inSegment = false;
    }
    if (!inSegment) {
      AppendCursorPosition(
          pending_, static_cast<int>(offset / kScreenColumns) + 1, cellColumn);
      pending_ += colours;
      inSegment = true;
      drewAny = true;
    }
    pending_ += Cp437ToUtf8(static_cast<unsigned char>(text[i]));
  }
  if (inSegment) {
    pending_ += kResetColours;
  }
  if (drewAny) {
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
