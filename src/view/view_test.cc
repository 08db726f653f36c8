#include "view/view.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "run_util.h"
#include "view_util.h"

namespace vorlix {
namespace {

using namespace std::string_literals;
using testing::BytesEqual;
using testing::ReadFileBytes;

const std::string kGoldenDir = std::string(VORLIX_TEST_DIR) + "/golden/";

// The SGR sequences that the cases expect, spelled out.
constexpr std::string_view kReset = "\x1b[0m";
constexpr std::string_view kYellow = "\x1b[0;93;40m";     // @X0E
constexpr std::string_view kLightRed = "\x1b[0;91;40m";   // @X0C
constexpr std::string_view kCyanOnRed = "\x1b[0;96;41m";  // @X4B, @X4b

TEST(ViewBulletin, DecodesCodesLineEndsAndBytes) {
  struct Case {
    const char* label;
    std::string bytes;
    std::string plain;
    std::string colour;
  };
  const std::string yellow(kYellow);
  const std::string reset(kReset);
  const Case kCases[] = {
      {"empty file", "", "", ""},
      {"one coloured line", "@X0EHi\r\n", "Hi\n", yellow + "Hi" + reset + "\n"},
      // A line that ends in @X07 is back to the default and needs no reset.
      {"line ends in the default",
       "@X0EHi@X07\r\n",
       "Hi\n",
       yellow + "Hi" + reset + "\n"},
      {"07h alone", "@X07A", "A", reset + "A"},
      {"two codes in a row",
       "@X0E@X0CA\r\n",
       "A\n",
       yellow + std::string(kLightRed) + "A" + reset + "\n"},
      // The colour of a line does not carry into the next one.
      {"next line starts plain",
       "@X0EA\r\nB\r\n",
       "A\nB\n",
       yellow + "A" + reset + "\nB\n"},
      {"code at the very end", "A@X0E", "A", "A" + yellow + reset},
      {"upper-case hex", "@X4BA", "A", std::string(kCyanOnRed) + "A" + reset},
      {"lower-case hex", "@X4bA", "A", std::string(kCyanOnRed) + "A" + reset},
      {"lower-case a to f", "@Xaf", "", "\x1b[0;97;102m" + reset},
      {"bright background",
       "@XF0A",
       "A",
       "\x1b[0;30;107m"
       "A" +
           reset},
      // Malformed codes are shown as they stand.
      {"lower-case x", "@x0EA", "@x0EA", "@x0EA"},
      {"lone @", "a@b", "a@b", "a@b"},
      {"@ at the end", "a@", "a@", "a@"},
      {"@X at the end", "a@X", "a@X", "a@X"},
      {"@X and one digit at the end", "a@X0", "a@X0", "a@X0"},
      {"second digit not hex", "@X0GA", "@X0GA", "@X0GA"},
      {"first digit not hex", "@XG0A", "@XG0A", "@XG0A"},
      {"a digit past F", "@X0g", "@X0g", "@X0g"},
      {"code cut by a line end", "@X0\r\nE", "@X0\nE", "@X0\nE"},
      {"code cut by the mark",
       "@X0\x1A"
       "E",
       "@X0",
       "@X0"},
      {"@ before a code", "@@X0EA", "@A", "@" + yellow + "A" + reset},
      {"malformed code before a code",
       "@X@X0EA",
       "@XA",
       "@X" + yellow + "A" + reset},
      {"NUL inside a code",
       "@X\0"s
       "0E",
       "@X 0E",
       "@X 0E"},
      // Line ends.
      {"CR LF", "A\r\nB", "A\nB", "A\nB"},
      {"lone CR", "A\rB", "A\nB", "A\nB"},
      {"lone LF", "A\nB", "A\nB", "A\nB"},
      {"LF CR is two line ends", "A\n\rB", "A\n\nB", "A\n\nB"},
      {"CR CR LF is two line ends", "A\r\r\nB", "A\n\nB", "A\n\nB"},
      {"CR at the end", "A\r", "A\n", "A\n"},
      {"no line end at the end", "A\r\nB", "A\nB", "A\nB"},
      {"reset before a lone LF",
       "@X0CA\n",
       "A\n",
       std::string(kLightRed) + "A" + reset + "\n"},
      // The end-of-file mark ends the text, colours reset.
      {"mark alone", "\x1A", "", ""},
      {"mark after the last line", "A\r\n\x1A", "A\n", "A\n"},
      {"text after the mark",
       "AB\x1A"
       "CD\r\n",
       "AB",
       "AB"},
      {"codes after the mark", "A\x1A@X0E", "A", "A"},
      {"mark in a coloured line",
       "@X0EAB\x1A"
       "CD",
       "AB",
       yellow + "AB" + reset},
      // Control bytes show as the PC's glyphs; none reaches the terminal.
      {"control glyphs",
       "\x01\x1B\x07\x09\x00\x7F"s,
       "\xE2\x98\xBA\xE2\x86\x90\xE2\x80\xA2\xE2\x97\x8B \xE2\x8C\x82",
       "\xE2\x98\xBA\xE2\x86\x90\xE2\x80\xA2\xE2\x97\x8B \xE2\x8C\x82"},
      {"box and accented bytes",
       "\xDA\xC4\xBF\x82",
       "\xE2\x94\x8C\xE2\x94\x80\xE2\x94\x90\xC3\xA9",
       "\xE2\x94\x8C\xE2\x94\x80\xE2\x94\x90\xC3\xA9"},
      {"an escape sequence in the text is defused",
       "\x1B[31mA",
       "\xE2\x86\x90[31mA",
       "\xE2\x86\x90[31mA"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(c.plain, ViewBulletin(c.bytes, false)) << c.label;
    EXPECT_EQ(c.colour, ViewBulletin(c.bytes, true)) << c.label;
  }
}

// A code is read only from the bytes of the view, never from what lies
// behind it: here the "E" that would complete "@X0E".
TEST(ViewBulletin, ReadsNoByteBehindTheText) {
  const std::string_view cut("a@X0E", 4);
  EXPECT_EQ("a@X0", ViewBulletin(cut, false));
  EXPECT_EQ("a@X0", ViewBulletin(cut, true));
}

// Removes every SGR sequence ("\x1b[" digits and ';', then "m").
std::string WithoutSgr(std::string_view text) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '\x1b' && i + 1 < text.size() && text[i + 1] == '[') {
      size_t end = i + 2;
      while (end < text.size() &&
             ((text[end] >= '0' && text[end] <= '9') || text[end] == ';')) {
        ++end;
      }
      if (end < text.size() && text[end] == 'm') {
        i = end + 1;
        continue;
      }
    }
    out.push_back(text[i]);
    ++i;
  }
  return out;
}

// The only control bytes in the coloured text are the line ends and the ESC
// of whole SGR sequences, and taking those out gives the plain text: on
// every byte value, around and inside codes, and on every golden bulletin.
TEST(ViewBulletin, ColourAddsOnlySgrSequencesToThePlainText) {
  std::vector<std::pair<std::string, std::string>> inputs =
      testing::GoldenBulletins();
  ASSERT_FALSE(inputs.empty());
  inputs.emplace_back("every byte", testing::EveryByteBulletin());
  for (const auto& [label, bytes] : inputs) {
    const std::string colour = ViewBulletin(bytes, true);
    const std::string plain = ViewBulletin(bytes, false);
    EXPECT_EQ(plain, WithoutSgr(colour)) << label;
    for (size_t i = 0; i < plain.size(); ++i) {
      const unsigned char u = static_cast<unsigned char>(plain[i]);
      ASSERT_TRUE(u == '\n' || (u >= 0x20 && u != 0x7F))
          << label << " offset " << i;
    }
    // Each line of the coloured text ends in the default colours.
    size_t from = 0;
    int lines = 0;
    while (from < colour.size()) {
      size_t end = colour.find('\n', from);
      end = end == std::string::npos ? colour.size() : end;
      const std::string_view line(colour.data() + from, end - from);
      const size_t lastSgr = line.rfind("\x1b[");
      if (lastSgr != std::string_view::npos) {
        EXPECT_EQ(kReset, line.substr(lastSgr, 4))
            << label << " line " << lines + 1;
      }
      from = end + 1;
      ++lines;
    }
  }
}

TEST(ViewBulletin, WorkedExampleMatchesItsGoldenViews) {
  const std::string bulletin = ReadFileBytes(kGoldenDir + "worked_example.txt");
  EXPECT_TRUE(BytesEqual(ReadFileBytes(kGoldenDir + "worked_example_view.txt"),
                         ViewBulletin(bulletin, false)));
  EXPECT_TRUE(
      BytesEqual(ReadFileBytes(kGoldenDir + "worked_example_view_colour.txt"),
                 ViewBulletin(bulletin, true)));
}

}  // namespace
}  // namespace vorlix
