/*
 * Compares the number texts, the header reading and the table layout with expected values written
 * out as literals. Most tests walk a table of cases and print the failing input. The layout tests
 * go one step further: TallyOf packs names and counts into a tally, BuildBulletinLines turns it
 * into lines, and Cell cuts single cells back out of them. The tests share no state, and only the
 * header test reads files, which it writes first into a TempDir of its own.
 */
#include "bulletin/bulletin.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "reference/whole_files.h"
#include "run_util.h"

namespace vorlix {
namespace {

using namespace std::string_literals;

TEST(FormatNumber, RightAlignsWithTheSignSlot) {
  struct Case {
    int64_t value;
    std::string_view withRankMask;
    std::string_view withCountMask;
  };
  // The text handed to the mask has two places before the digits, the second for the sign. A
  // result too wide for the mask becomes "%" and the last digits that fit: 1020 gives "%20" in
  // three places and "%020" in four. A minus takes a place only when there is one, so -10 just
  // fills "###" as "-10".
  const Case kCases[] = {
      {0, "  0", "   0"},     {5, "  5", "   5"},     {30, " 30", "  30"},
      {99, " 99", "  99"},    {100, "%00", " 100"},   {999, "%99", " 999"},
      {1000, "%00", "%000"},  {1020, "%20", "%020"},  {-30, "-30", " -30"},
      {70000, "%00", "%000"},
      {-1, " -1", "  -1"},    {-2, " -2", "  -2"},    {-3, " -3", "  -3"},
      {-4, " -4", "  -4"},    {-5, " -5", "  -5"},    {-6, " -6", "  -6"},
      {-7, " -7", "  -7"},    {-8, " -8", "  -8"},    {-9, " -9", "  -9"},
      {-10, "-10", " -10"},   {9999, "%99", "%999"},  {10000, "%00", "%000"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(c.withRankMask, FormatNumber(c.value, "###")) << c.value;
    EXPECT_EQ(c.withCountMask, FormatNumber(c.value, "####")) << c.value;
  }
}

TEST(CountTextReadsAsZero, ZeroDigitsOrOverflow) {
  struct Case {
    std::string_view text;
    bool zero;
  };
  // A leading "%" decides at once, whatever digits follow, so "%020" is zero. Otherwise spaces and
  // one sign are skipped and the first digit other than 0 settles it: "0010" is not zero because
  // of its third digit.
  const Case kCases[] = {
      {"   0", true},  {"   1", false}, {" 999", false}, {"%000", true},
      {"%020", true},  {"    ", true},  {" -0", true},   {" -30", false},
      {"0010", false},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(c.zero, CountTextReadsAsZero(c.text)) << c.text;
  }
}

// Each boundary of a unit, and the one below it: a cell never shows more
// than the count.
TEST(CountCell, FourBytesRoundedDown) {
  struct Case {
    int64_t count;
    std::string_view cell;
  };
  // Integer division does the rounding: 12,999 / 1000 is 12, padded to " 12k". From 1,000 million
  // on, the millions go through the "####" mask, so 1,234 million shows as "%234".
  const Case kCases[] = {
      {0, "    "},
      {1, "   1"},
      {999, " 999"},
      {1000, "1000"},
      {1020, "1020"},
      {9999, "9999"},
      {10000, " 10k"},
      {12999, " 12k"},
      {99999, " 99k"},
      {100000, "100k"},
      {999999, "999k"},
      {1000000, "  1M"},
      {12345678, " 12M"},
      {999999999, "999M"},
      {1000000000, "%000"},
      {1234567890, "%234"},
      {INT64_MAX, "%854"},  // 9,223,372,036,854 millions
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(c.cell, CountCell(c.count)) << c.count;
  }
}

TEST(PeriodText, FourDigitsUpTo9999Days) {
  struct Case {
    int16_t days;
    std::string_view text;
  };
  // Only 1000 to 9999 bypass the mask. Every other period goes through "####" with its sign slot,
  // which is why -1020 overflows although 1200 does not.
  const Case kCases[] = {
      {30, "  30"},
      {999, " 999"},
      {1000, "1000"},
      {1200, "1200"},
      {9999, "9999"},
      {10000, "%000"},  // five digits still overflow the mask
      {32760, "%760"},
      {-30, " -30"},
      {-1020, "%020"},  // a wrapped period keeps its sign slot
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(c.text, PeriodText(c.days)) << c.days;
  }
}

TEST(ReadHeaderLines, CopiesLinesAsTheyAreUpToTheMark) {
  struct Case {
    const char* label;
    std::string bytes;
    std::vector<std::string> lines;
  };
  // A 1Ah byte ends the text, and what stands before it on its line still counts as a line. That
  // last line is dropped only if nothing but blanks or NULs surround the mark, so a tab, a second
  // mark or "XYZ" there leaves one more line. Inputs holding a NUL need the s suffix, since a
  // plain literal would be cut at the NUL.
  const Case kCases[] = {
      {"mark after the last line end",
       "@X0EWelcome\r\n\r\n\x1A",
       {"@X0EWelcome", ""}},
      {"mark with blanks and NULs around it", "A\r\n \x1A\0 "s, {"A"}},
      {"no final line break", "A\r\n  B  ", {"A", "  B  "}},
      {"final line break", "A\r\nB\r\n", {"A", "B"}},
      {"empty file", "", {}},
      {"text before the mark is a line", "A\r\nB\x1A", {"A", "B"}},
      {"nothing after a mark inside the file",
       "A\r\nB\x1A\r\nC\r\n",
       {"A", "B"}},
      {"box characters kept", "\xDA\xC4\xBF @X07\r\n", {"\xDA\xC4\xBF @X07"}},
      // The exception holds only for the mark with blanks around it.
      {"mark and more behind the last line break",
       "A\r\n\x1A"
       "XYZ",
       {"A", ""}},
      {"a tab before the mark", "A\r\n\t\x1A", {"A", "\t"}},
      {"mark twice behind the last line break", "A\r\n\x1A\x1A", {"A", ""}},
      {"LF line ends, then the mark", "A\nB\n\x1A", {"A", "B"}},
      {"a lone CR ends a line", "A\rB\r\n\x1A", {"A", "B"}},
      {"the mark alone", "\x1A", {}},
      {"mark first, a line break behind it", "\x1A\r\n", {}},
      {"blank lines kept", "  \r\n\r\nA\r\n", {"  ", "", "A"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    testing::TempDir dir;
    testing::WriteFileBytes(dir.File("header"), c.bytes);
    EXPECT_EQ(c.lines, ReadHeaderLines(dir.File("header")));
  }
  // A path that cannot be read as a file gives the same empty result as an empty header, so
  // callers of ReadHeaderLines cannot tell the two apart.
  testing::TempDir dir;
  EXPECT_TRUE(ReadHeaderLines(dir.File("missing")).empty());
  EXPECT_TRUE(ReadHeaderLines(dir.path()).empty());  // a folder is no file
}

// Packs each entry as its name, padded with spaces to kRecordSize, and its count in eight bytes,
// lowest first: 1000 (3E8h) is stored as E8h, 03h and six zero bytes. Nothing is sorted here, so
// entries must be passed in rank order.
TallyResult TallyOf(const std::vector<std::pair<std::string, int64_t>>& entries) {
  TallyResult tally;
  for (const auto& [name, count] : entries) {
    std::string entry = name;
    entry.resize(kRecordSize, ' ');
    for (int i = 0; i < 8; ++i) {
      entry.push_back(static_cast<char>(static_cast<uint64_t>(count) >> (8 * i)));
    }
    tally.table += entry;
  }
  tally.tallyCount = static_cast<int64_t>(entries.size());
  return tally;
}

// Returns the cell of `rank` in its data row: column 0 rank, 1 name, 2 count.
std::string Cell(const BulletinLines& lines, size_t headerLines, int rank,
                 int column) {
  // Columns counted from 1. The first rank stands at 16, behind the margin (6), a colour code (4),
  // a bar (1) and the rank's colour code (4). Each group is 46 bytes wide, giving 62 and 108.
  const size_t kRankAt[] = {16, 62, 108};
  const size_t kWidths[] = {3, 12, 4};
  const size_t kOffsets[] = {0, 12, 33};
  const int group = (rank - 1) / 10;
  // Four lines precede the data rows: the title, the top frame, the column heads and the divider.
  // Ranks run down a group first, so with one header line rank 12 is in group 1 at lines[6].
  const std::string& row = lines[headerLines + 4 + (rank - 1) % 10];
  return row.substr(kRankAt[group] - 1 + kOffsets[column], kWidths[column]);
}

TEST(BuildBulletinLines, FillsRanksNamesAndCounts) {
  std::vector<std::pair<std::string, int64_t>> entries;
  for (int k = 1; k <= 7; ++k) {
    entries.push_back(
        {std::string("F").append(std::to_string(k)) + ".ZIP", 1000 - k});
  }
  entries[0].second = 1000;  // the mask's "%000" would read as zero
  const BulletinLines lines =
      BuildBulletinLines({"head"}, "12-21-94", 30, TallyOf(entries));
  // One header line and the fifteen of the title and table. It must be an ASSERT, since the checks
  // below index into the lines.
  ASSERT_EQ(16u, lines.size());
  EXPECT_EQ("head", lines[0]);
  // A frame line is 77 bytes, or 81 with the colour code that ends the divider and the bottom
  // frame. A row is 11 + 3 * 46 = 149 bytes, filled or blank, because a cell's text replaces
  // exactly as many bytes.
  const size_t kLengths[] = {77, 77, 149, 81, 149, 149, 149, 149, 149,
                             149, 149, 149, 149, 149, 81};
  for (size_t i = 0; i < 15; ++i) {
    EXPECT_EQ(kLengths[i], lines[1 + i].size()) << "line " << i + 2;
  }
  EXPECT_EQ(
      "      @X0CPeriod :   30 Days                        Execution Date : "
      "12-21-94",
      lines[1]);
  // Rank numbers are printed for all thirty places, though only seven have an entry.
  for (int rank = 1; rank <= 30; ++rank) {
    EXPECT_EQ(FormatNumber(rank, "###"), Cell(lines, 1, rank, 0)) << rank;
  }
  EXPECT_EQ("F1.ZIP      ", Cell(lines, 1, 1, 1));
  EXPECT_EQ("1000", Cell(lines, 1, 1, 2));
  EXPECT_EQ(" 998", Cell(lines, 1, 2, 2));
  EXPECT_EQ("F7.ZIP      ", Cell(lines, 1, 7, 1));
  EXPECT_EQ("            ", Cell(lines, 1, 8, 1));
  EXPECT_EQ("    ", Cell(lines, 1, 8, 2));
  EXPECT_EQ("            ", Cell(lines, 1, 11, 1));
  EXPECT_EQ("            ", Cell(lines, 1, 30, 1));
}

TEST(BuildBulletinLines, ShowsOnlyTheFirstThirty) {
  std::vector<std::pair<std::string, int64_t>> entries;
  for (int k = 1; k <= 35; ++k) {
    entries.push_back({std::string("N").append(std::to_string(k)), 100 - k});
  }
  const BulletinLines lines =
      BuildBulletinLines({}, "01-01-00", 90, TallyOf(entries));
  ASSERT_EQ(15u, lines.size());
  EXPECT_EQ("N30         ", Cell(lines, 0, 30, 1));
  EXPECT_EQ("  70", Cell(lines, 0, 30, 2));
  EXPECT_EQ("N21         ", Cell(lines, 0, 21, 1));
  // Searches whole lines, not cells, so a 31st name would be found wherever it landed.
  for (const std::string& line : lines) {
    EXPECT_EQ(std::string::npos, line.find("N31"));
  }
}

TEST(BuildBulletinLines, NamesShowNoControlOrColourCodes) {
  using std::string_literals::operator""s;
  struct NameCase {
    std::string name;
    std::string cell;
  };
  // Each replaced byte becomes one other byte, which keeps the cell twelve wide. In "@@X1F" only
  // the second "@" starts a code, so the first stays. The last name is split into two literals
  // because "\x1BF" would be read as a single hexadecimal escape.
  const NameCase kCases[] = {
      {"\x1B[2J.ZIP", "?[2J.ZIP    "},  // an escape sequence
      {"BELL\x07.ZIP", "BELL?.ZIP   "},
      {"DEL\x7F.ZIP", "DEL?.ZIP    "},
      {"\0NUL.ZIP\0"s, " NUL.ZIP    "},
      {"\x01\x1F\x20\x80.ZIP", "?? \x80.ZIP    "},  // 20h and 80h stay
      // A colour code in a name loses its "@"; anything else of it stays.
      {"@X0CRED.ZIP", "?X0CRED.ZIP "},
      {"@X8FHACKED!!", "?X8FHACKED!!"},
      {"LOW@x0a.ZIP", "LOW?x0a.ZIP "},
      {"A@XffB@X07C", "A?XffB?X07C "},
      {"@@X1F", "@?X1F       "},
      {"@XZZ.ZIP", "@XZZ.ZIP    "},  // not hexadecimal
      {"@X0G.ZIP", "@X0G.ZIP    "},
      {"@Y0E.ZIP", "@Y0E.ZIP    "},
      {"LONGNAME@X1", "LONGNAME@X1 "},   // one digit at the end
      {"LONGNAMES@X1", "LONGNAMES@X1"},  // the cell ends there
      {"AB@X\x1B"
       "F.ZIP",
       "AB@X?F.ZIP  "},
  };
  for (const NameCase& c : kCases) {
    const BulletinLines lines =
        BuildBulletinLines({}, "12-21-94", 30, TallyOf({{c.name, 3}}));
    EXPECT_EQ(c.cell, Cell(lines, 0, 1, 1)) << c.name;
  }
}

TEST(BulletinBytes, EndsEveryLineWithCrLfAndNoMark) {
  // The empty line still gets its CR LF, and no 1Ah byte follows the last one.
  EXPECT_EQ("a\r\n\r\nb\r\n", BulletinBytes({"a", "", "b"}));
}

}  // namespace
}  // namespace vorlix
