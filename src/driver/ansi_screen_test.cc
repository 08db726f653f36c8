/*
 * Checks the escape sequences that AnsiScreen gathers for its drawing calls, and what Flush does
 * with them. Where only the sequences matter, a test gives the screen descriptor -1, compares
 * Pending() and never flushes. The pipe tests follow the bytes further, through Flush and out of
 * the reading end. The last test compares no fixed text but walks the whole output as a small
 * parser, so that it covers all 256 byte values.
 */
#include "driver/ansi_screen.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vorlix {
namespace {

// A pipe standing in for the terminal; Drain() closes the writing end and
// returns every byte that went in.
class PipeTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(0, pipe(fds_)); }
  void TearDown() override {
    CloseWriter();
    close(fds_[0]);
  }

  int WriteEnd() const { return fds_[1]; }

  std::string Drain() {
    // read() gives 0 only once no writing end is open; with this one still open, the loop below
    // would wait for ever after the last byte.
    CloseWriter();
    std::string bytes;
    char buffer[4096];
    ssize_t got;
    while ((got = read(fds_[0], buffer, sizeof buffer)) > 0) {
      bytes.append(buffer, static_cast<size_t>(got));
    }
    return bytes;
  }

 private:
  void CloseWriter() {
    if (fds_[1] >= 0) {
      close(fds_[1]);
      // Marks the end as closed, so that TearDown after Drain() does not close the same number a
      // second time.
      fds_[1] = -1;
    }
  }

  int fds_[2] = {-1, -1};
};

// Touches both edges: the first text puts two cells in row 2 and its third in row 3, column 1; of
// "text" only the first "t" lands, in the last cell of the screen.
void DrawSomething(Screen& screen) {
  screen.ClearScreen();
  screen.HideCursor();
  screen.MoveCursor(5, 10);
  screen.PrintAt("\xDA\xC4\xBF", 2, 79, 0x1E);
  screen.PrintAt("text", 25, 80, 0x07);
  screen.ShowCursor();
}

using AnsiScreenPipeTest = PipeTest;

TEST_F(AnsiScreenPipeTest, DisabledScreenWritesNothing) {
  AnsiScreen screen(WriteEnd(), false);
  DrawSomething(screen);
  EXPECT_EQ("", screen.Pending());
  screen.Flush();
  EXPECT_EQ("", Drain());
}

TEST_F(AnsiScreenPipeTest, FlushWritesWhatIsPendingOnce) {
  AnsiScreen screen(WriteEnd(), true);
  DrawSomething(screen);
  // A copy, since Pending() returns a reference to the string that Flush empties.
  const std::string pending = screen.Pending();
  ASSERT_FALSE(pending.empty());
  screen.Flush();
  EXPECT_EQ("", screen.Pending());
  screen.Flush();
  EXPECT_EQ(pending, Drain());
}

TEST(AnsiScreen, FlushToABadDescriptorDropsTheOutput) {
  AnsiScreen screen(-1, true);
  DrawSomething(screen);
  screen.Flush();
  EXPECT_EQ("", screen.Pending());
}

TEST(AnsiScreen, EmitsTheExactSequenceOfItsOperations) {
  AnsiScreen screen(-1, true);
  screen.MoveCursor(5, 10);
  screen.ClearScreen();  // homes the cursor that PrintAt puts back
  screen.HideCursor();
  screen.PrintAt("AB\xC4", 1, 79, 0x1E);
  // Out of range on both axes, so it is clamped to row 25, column 1, where the next PrintAt must
  // put the cursor back.
  screen.MoveCursor(30, 0);
  screen.PrintAt("!", 2, 2, 0x07);
  screen.ShowCursor();
  EXPECT_EQ(
      "\x1b[5;10H"
      "\x1b[0m\x1b[2J\x1b[H"
      "\x1b[?25l"
      "\x1b[1;79H\x1b[0;93;44m"
      "AB\x1b[0m"
      "\x1b[2;1H\x1b[0;93;44m"
      "\xE2\x94\x80\x1b[0m"
      "\x1b[1;1H"
      "\x1b[25;1H"
      "\x1b[2;2H\x1b[0m!\x1b[0m"
      "\x1b[25;1H"
      "\x1b[?25h",
      screen.Pending());
}

TEST(PrintAt, PlacesEachRowPartAndPutsTheCursorBack) {
  struct Case {
    const char* label;
    std::string_view text;
    int16_t row;
    int16_t column;
    uint8_t attribute;
    std::string_view expected;
  };
  // Cells count from 0 at row 1, column 1. Column -1 starts "ABC" at cell -2, so A and B are
  // dropped and C lands on cell 0; row 26 starts at cell 2000, past the last, and with nothing
  // drawn not even the cursor is put back. The control bytes need their length given, as the NUL
  // would end the text early.
  const Case kCases[] = {
      {"fits in its row",
       "Hi",
       3,
       5,
       0x0A,
       "\x1b[3;5H\x1b[0;92;40mHi\x1b[0m\x1b[1;1H"},
      {"wraps at column 80",
       "ABC",
       2,
       80,
       0x07,
       "\x1b[2;80H\x1b[0mA\x1b[0m\x1b[3;1H\x1b[0mBC\x1b[0m\x1b[1;1H"},
      {"column 81 is the next row",
       "A",
       1,
       81,
       0x07,
       "\x1b[2;1H\x1b[0mA\x1b[0m\x1b[1;1H"},
      {"row 25 cut at its end",
       "XYZ",
       25,
       79,
       0x0C,
       "\x1b[25;79H\x1b[0;91;40mXY\x1b[0m\x1b[1;1H"},
      {"below the screen", "XYZ", 26, 1, 0x07, ""},
      {"empty text", "", 5, 5, 0x4F, ""},
      {"before cell 1,1",
       "ABC",
       1,
       -1,
       0x07,
       "\x1b[1;1H\x1b[0mC\x1b[0m\x1b[1;1H"},
      {"control bytes become glyphs",
       std::string_view("\x1b\x0d\x0a\x00", 4),
       1,
       1,
       0x07,
       "\x1b[1;1H\x1b[0m"
       "\xE2\x86\x90\xE2\x99\xAA\xE2\x97\x99 "
       "\x1b[0m\x1b[1;1H"},
  };
  for (const Case& c : kCases) {
    // A new screen for each case has its cursor at 1,1, which is why each drawn case ends in
    // "\x1b[1;1H".
    AnsiScreen screen(-1, true);
    screen.PrintAt(c.text, c.row, c.column, c.attribute);
    EXPECT_EQ(c.expected, screen.Pending()) << c.label;
  }
}

// Every byte of a text reaches the terminal as a printable character: the
// only control bytes in the output are the ESC of the screen's own
// sequences, each "\x1b[" then digits, ';' or '?', then one final letter.
TEST(PrintAt, NoTextByteReachesTheTerminalAsAControl) {
  std::string all;
  for (int byte = 0; byte < 256; ++byte) {
    all.push_back(static_cast<char>(byte));
  }
  AnsiScreen screen(-1, true);
  // 256 cells from row 1, column 1 fill three rows of 80 and 16 cells of a fourth.
  screen.PrintAt(all, 1, 1, 0x1F);
  const std::string& out = screen.Pending();
  size_t i = 0;
  int sequences = 0;
  while (i < out.size()) {
    // Unsigned, so that UTF-8 bytes from 0x80 up do not turn negative and fail the test against
    // 0x20.
    const unsigned char byte = static_cast<unsigned char>(out[i]);
    if (byte != 0x1B) {
      ASSERT_TRUE(byte >= 0x20 && byte != 0x7F) << "offset " << i;
      ++i;
      continue;
    }
    ASSERT_LT(i + 1, out.size());
    ASSERT_EQ('[', out[i + 1]) << "offset " << i;
    i += 2;
    while (i < out.size() && ((out[i] >= '0' && out[i] <= '9') ||
                              out[i] == ';' || out[i] == '?')) {
      ++i;
    }
    ASSERT_LT(i, out.size());
    // The screen's sequences here end in H for a cursor position or m for colours.
    ASSERT_NE(std::string_view("Hm").find(out[i]), std::string_view::npos)
        << "offset " << i;
    ++i;
    ++sequences;
  }
  // Four row parts, each placed, coloured and reset, then the cursor put back.
  EXPECT_EQ(4 * 3 + 1, sequences);
}

}  // namespace
}  // namespace vorlix
