// The dry run, `vorlix --check CONFIG`, of the real program: its report
// against the bulletins that real runs write, its exit codes, and the
// folder it leaves exactly as it was.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "run_util.h"
#include "settings/outcome.h"
#include "scan/scan.h"
#include "scan/log_files.h"
#include "driver/config.h"
#include "bulletin/header.h"
#include "bulletin/bulletin.h"

namespace vorlix {
namespace {

using testing::Trimmed;

using testing::ReadFileBytes;
using testing::RunVorlix;
using testing::TempDir;
using testing::WriteFileBytes;

// Input folders, each with a configuration, a log and the date to run at. The fixture's name also
// picks the expected bulletin in kGoldenDir, with ".txt" added.
const std::string kDataDir = std::string(VORLIX_TEST_DIR) + "/data/";
const std::string kGoldenDir = std::string(VORLIX_TEST_DIR) + "/golden/";

// One rank of a table: its number, its 12 name bytes and its count cell as
// the bulletin shows it.
struct Rank {
  // The rank as printed, counted from 1. Both readers below fill this type, one from a bulletin
  // and one from a report, so that the two can be compared directly.
  int number;
  // Padded with spaces to the full cell, as in "NEW.ZIP     "; control bytes are held raw, not as
  // escapes.
  std::string name;
  // Text and not a number, because a wide count is shortened: 1 is "   1", but 10000 is " 10k".
  std::string cell;
  // Compares number, name and cell, which lets EXPECT_EQ compare whole vectors of ranks.
  bool operator==(const Rank&) const = default;
};

// GoogleTest prints ranks through this when a comparison fails. The brackets make the padding
// visible, as in "1 [NEW.ZIP     ] [   1]".
std::ostream& operator<<(std::ostream& out, const Rank& r) {
  return out << r.number << " [" << r.name << "] [" << r.cell << "]";
}

// Returns the text of every cell of `colour` in the bulletin line `line`:
// what stands between the code and the next "@X07".
std::vector<std::string> CellsOf(const std::string& line,
                                 const std::string& colour) {
  std::vector<std::string> cells;
  // The search goes on one byte behind the last match, so cells come out in the order they have on
  // the line.
  for (size_t at = line.find(colour); at != std::string::npos;
       at = line.find(colour, at + 1)) {
    const size_t start = at + colour.size();
    // For "@X0EGAME.ZIP    @X07" and the colour "@X0E" this gives "GAME.ZIP    ". Where no "@X07"
    // follows, the length comes out too large and substr cuts it at the end of the line.
    cells.push_back(line.substr(start, line.find("@X07", start) - start));
  }
  return cells;
}

// Returns the ranks that a bulletin's table shows names for.
std::vector<Rank> RanksOfBulletin(const std::string& bytes) {
  // The table is recognised by its colours alone: a line of ranks has three groups, each with a
  // number in @X0A, a name in @X0E and a count in @X0F. Lines of any other shape are passed over.
  std::vector<Rank> ranks;
  size_t start = 0;
  for (size_t end; (end = bytes.find("\r\n", start)) != std::string::npos;
       start = end + 2) {
    const std::string line = bytes.substr(start, end - start);
    const std::vector<std::string> numbers = CellsOf(line, "@X0A");
    const std::vector<std::string> names = CellsOf(line, "@X0E");
    const std::vector<std::string> counts = CellsOf(line, "@X0F");
    // The column titles have the same colours as the ranks; "Num" tells them apart, and std::stoi
    // would throw on it.
    if (numbers.size() != 3 || names.size() != 3 || counts.size() != 3 ||
        numbers[0] == "Num") {
      continue;
    }
    for (size_t group = 0; group < 3; ++group) {
      // A rank past the ranking has neither a name nor a count.
      if (names[group] != std::string(12, ' ') ||
          counts[group] != std::string(4, ' ')) {
        // The name and count keep their padding; std::stoi skips the spaces in front of the
        // number.
        ranks.push_back(
            {std::stoi(numbers[group]), names[group], counts[group]});
      }
    }
  }
  // Ranks are collected line by line, three groups at a time, which need not be the order of their
  // numbers. Sorting them lets the list be compared position by position with the report's.
  std::sort(ranks.begin(), ranks.end(), [](const Rank& a, const Rank& b) {
    return a.number < b.number;
  });
  return ranks;
}

// Returns the text between the double quotes at `at`, its escapes undone.
std::string Unquoted(const std::string& text, size_t& at) {
  // `at` comes in on the opening quote and goes out just behind the closing one, so the caller can
  // read on from there. The closing quote has to be present: without it `at` ends one past the
  // size, where substr throws.
  std::string value;
  for (++at; at < text.size() && text[at] != '"'; ++at) {
    // An escape is four characters, a backslash, a letter and two hex digits: \x1B becomes the one
    // byte 1Bh. The bound makes sure that both digits are there; a backslash too close to the end
    // is taken as itself.
    if (text[at] == '\\' && at + 3 < text.size()) {
      value +=
          static_cast<char>(std::stoi(text.substr(at + 2, 2), nullptr, 16));
      // Three here and one from the loop make up the four characters of the escape.
      at += 3;
    } else {
      value += text[at];
    }
  }
  ++at;
  return value;
}

// Returns the ranks of a report: the lines after "ranks:", each
// `number  "name"  count` with a note of the cell where it differs.
std::vector<Rank> RanksOfReport(const std::string& report) {
  std::vector<Rank> ranks;
  const size_t begin = report.find("ranks:\n");
  if (begin == std::string::npos) {
    return ranks;
  }
  size_t start = begin + 7;
  for (size_t end; (end = report.find('\n', start)) != std::string::npos;
       start = end + 1) {
    const std::string line = report.substr(start, end - start);
    const size_t quote = line.find('"');
    if (quote == std::string::npos) {
      break;
    }
    Rank rank{std::stoi(line.substr(0, quote)), "", ""};
    size_t at = quote;
    rank.name = Unquoted(line, at);
    const std::string count = std::to_string(std::stoll(line.substr(at)));
    rank.cell =
        std::string(count.size() < 4 ? 4 - count.size() : 0, ' ') + count;
    const size_t note = line.find("(the bulletin shows ");
    if (note != std::string::npos) {
      at = note + 20;
      const std::string shown = Unquoted(line, at);
      // A note is written only where the cell is not the count itself.
      EXPECT_NE(rank.cell, shown) << "a needless note: " << line;
      rank.cell = shown;
    }
    ranks.push_back(rank);
  }
  return ranks;
}

// The names, bytes and times of every file in a folder.
std::map<std::string, testing::FileState> FolderState(const std::string& path) {
  // Keyed by name, so the order in which readdir lists the files does not matter. Subfolders are
  // recorded as entries but not entered, and a folder that cannot be opened gives an empty map.
  std::map<std::string, testing::FileState> files;
  if (DIR* dir = opendir(path.c_str())) {
    while (const dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") {
        files[name] = testing::StateOf(path + "/" + name);
      }
    }
    closedir(dir);
  }
  return files;
}

// A file added, removed, renamed or changed makes the folders differ; what counts as a change to
// one file is up to testing::SameState.
bool SameFolder(const std::map<std::string, testing::FileState>& a,
                const std::map<std::string, testing::FileState>& b) {
  // With equal sizes it is enough to look up the names of `a` in `b`: a name found only in `b`
  // would leave one of `a` without its partner.
  if (a.size() != b.size()) {
    return false;
  }
  for (const auto& [name, state] : a) {
    const auto other = b.find(name);
    if (other == b.end() || !testing::SameState(state, other->second)) {
      return false;
    }
  }
  return true;
}

// Matches may overlap, since the search moves on by one byte: "aa" is found twice in "aaa".
size_t CountOf(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos;
       at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}


// The golden bulletin is the reference here: its table is read back into ranks and compared with
// those the dry run lists for the same input and date.
TEST(Check, RanksEqualTheGoldenBulletinsAndNothingIsWritten) {
  const char* const kCases[] = {
      "worked_example",
      "many_names_ties",
      "counts_and_long_period",
      "header_nine_lines",
      "header_twelve_lines",
      "exclusions",
      "long_lines",
      "centuries_2026",
      "centuries_1999",
      "config_last_months",
      "config_last_exclude",
      "lf_everywhere",
      "mixed_log",
      "cr_log",
  };
  for (const char* name : kCases) {
    SCOPED_TRACE(name);
    TempDir dir;
    testing::CopyFolder(kDataDir + name, dir.path());
    const std::string date = Trimmed(ReadFileBytes(dir.File("date")));
    // Taken after the copy and just before the program starts, so any difference found later comes
    // from the check.
    const auto before = FolderState(dir.path());
    const testing::ProgramResult check =
        RunVorlix(dir.path(), {"--check", "run.cfg"}, date);
    EXPECT_EQ(ExitSuccess, check.exitCode) << check.output;
    EXPECT_TRUE(SameFolder(before, FolderState(dir.path())))
        << "the check wrote or changed a file";
    const std::vector<Rank> expected =
        RanksOfBulletin(ReadFileBytes(kGoldenDir + std::string(name) + ".txt"));
    // Two empty lists would compare equal, so a golden file that is missing or no longer
    // recognised must fail here.
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(expected, RanksOfReport(check.output)) << check.output;
  }
}

TEST(Check, ReportsTheConfigurationTheWindowAndTheLog) {
  TempDir dir;
  testing::CopyFolder(kDataDir + "exclusions", dir.path());
  const testing::ProgramResult check =
      RunVorlix(dir.path(),
                {"--check", "run.cfg"},
                Trimmed(ReadFileBytes(dir.File("date"))));
  const std::string& report = check.output;
  const std::string absolute = dir.path() + "/";
  const std::string kExpected[] = {
      "configuration: 19 lines read\n",
      "  line 3   download log  \"download.log\", from the file (" + absolute +
          "download.log)\n",
      "  line 4   bulletin      \"HOTFILES.BBS\", from the file (" + absolute +
          "HOTFILES.BBS)\n",
      "  line 6   months        \"3\", from the file\n",
      "  line 7   work place    \"\", the default (" + absolute +
          "TMPHOT$$.$$$)\n",
      "  line 8   exclude       \"DOOM.ZIP\", from the file\n",
      "  line 17  exclude       \"E10\", from the file\n",
      "work file's folder \".\": writable\n",
      "bulletin's folder \".\": writable\n",
      "a run would end with exit code 0: VORLIX bulletin created "
      "successfully.\n",
  };
  for (const std::string& line : kExpected) {
    EXPECT_NE(std::string::npos, report.find(line)) << line << report;
  }
  // Lines 18 and 19 hold an eleventh and a twelfth exclusion, which no run
  // reads: no entry for them, and a warning on the first.
  EXPECT_EQ(std::string::npos, report.find("  line 18 "))
      << "only ten exclusions";
  EXPECT_NE(std::string::npos,
            report.find("\n  warning: line 18 is not read: a run takes at "
                        "most ten exclusions, lines 8 to 17\n"))
      << report;
  EXPECT_EQ(std::string::npos, report.find("line 19")) << report;
  EXPECT_NE(std::string::npos, report.find("excluded by line 8 \"DOOM.ZIP\": "))
      << report;
}

TEST(Check, CountsEachDecisionAndQuotesControlBytes) {
  TempDir dir;
  WriteFileBytes(dir.File("run.cfg"),
                 "\r\n\r\nlog\r\nHOT\r\nhead\r\n1\r\n\r\nSKIP.ZIP\r\n\x1A");
  WriteFileBytes(dir.File("log"),
                 "A,1,12-20-94,(D),NEW.ZIP\r\n"
                 "A,1,12-20-94,(D),\x1B[2J.ZIP\r\n"
                 "A,1,01-20-94,(D),OLD.ZIP\r\n"
                 "A,1,99-99-94,(D),BAD.ZIP\r\n"
                 "A,1,12-20-94,(D),SKIP.ZIP\r\n"
                 "A,1,12-20-94,(U),UP.ZIP\r\n");
  WriteFileBytes(dir.File("head"), "Hot files \xE2\x94\x80 this month\r\n");
  const testing::ProgramResult check =
      RunVorlix(dir.path(), {"--check", "run.cfg"}, "1994-12-21");
  const std::string& report = check.output;
  EXPECT_EQ(ExitSuccess, check.exitCode) << report;
  const std::string kExpected[] = {
      "  line 4   bulletin      \"HOT\", from the file",
      "  line 6   months        \"1\", from the file\n",
      "log: 6 lines read, 5 download entries, 2 accepted, 1 outside the "
      "window, 1 without a valid date, 1 excluded\n",
      "  excluded by line 8 \"SKIP.ZIP\": 1\n",
      "date window: from 11-21-1994 (no end), run date 12-21-94, 30 days\n",
      "header: 1 lines\n",
      "warnings: 1\n  warning: the header is UTF-8",
      "  1  \"NEW.ZIP     \"  1\n",
      "  2  \"\\x1B[2J.ZIP    \"  1\n",
  };
  for (const std::string& line : kExpected) {
    EXPECT_NE(std::string::npos, report.find(line)) << line << report;
  }
  EXPECT_EQ(std::string::npos, report.find('\x1B')) << "a raw escape code";

  // Code page 437 box characters are no UTF-8: no warning for them.
  WriteFileBytes(dir.File("head"), "Hot files \xC4\xC4 this month\r\n");
  const testing::ProgramResult cp437 =
      RunVorlix(dir.path(), {"--check", "run.cfg"}, "1994-12-21");
  EXPECT_NE(std::string::npos, cp437.output.find("\nwarnings: none\n"))
      << cp437.output;
}

// The entries whose "(D)" is not field 4 are counted, and the first one's
// line named, the same on one thread and in ranges read on four, with
// each examiner, and in the second file of a pattern, whose lines count
// from its own first.
TEST(Check, NamesTheFirstLineWhoseMarkIsNotField4) {
  std::string log;
  for (int i = 1; i <= 3000; ++i) {
    log += i == 2500 || i == 2900
               ? "DAVE (D) SMITH,10:00,12-20-94,(U),UP.ZIP\r\n"
               : "JOHN SMITH,10:00,12-20-94,(D),GAME.ZIP\r\n";
  }
  struct Case {
    const char* label;
    const char* threads;
    const char* minimumBytes;
    const char* examiner;
    std::string line3;
    std::string where;
  };
  const Case kCases[] = {
      {"one thread", "1", "", "", "log", "line 2500 of \"log\""},
      {"ranges on four threads", "4", "4096", "", "log",
       "line 2500 of \"log\""},
      {"the portable examiner", "4", "4096", "portable", "log",
       "line 2500 of \"log\""},
      {"the sse2 examiner", "1", "", "sse2", "log", "line 2500 of \"log\""},
      {"the avx2 examiner", "1", "", "avx2", "log", "line 2500 of \"log\""},
      {"the second file of a pattern", "4", "4096", "", "l*",
       "line 2500 of \"log\""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    WriteFileBytes(dir.File("run.cfg"),
                   testing::ConfigBytes(c.line3, "HOT", "head"));
    WriteFileBytes(dir.File("log"), log);
    if (c.line3 == "l*") {
      // "l*" matches "l0" before "log": its marks count first, by its lines.
      WriteFileBytes(dir.File("l0"), "JOHN,10:00,12-20-94,(D),A.ZIP\r\n");
    }
    setenv("VORLIX_THREADS", c.threads, 1);
    if (*c.minimumBytes != '\0') {
      setenv("VORLIX_THREAD_MIN_BYTES", c.minimumBytes, 1);
    }
    if (*c.examiner != '\0') {
      setenv("VORLIX_EXAMINER", c.examiner, 1);
    }
    const testing::ProgramResult check =
        RunVorlix(dir.path(), {"--check", "run.cfg"}, "1994-12-21");
    unsetenv("VORLIX_THREADS");
    unsetenv("VORLIX_THREAD_MIN_BYTES");
    unsetenv("VORLIX_EXAMINER");
    EXPECT_EQ(ExitSuccess, check.exitCode) << check.output;
    EXPECT_NE(std::string::npos,
              check.output.find("\n  warning: 2 download entries hold "
                                "\"(D)\" elsewhere than as field 4 (the first "
                                "on " +
                                c.where + "): "))
        << check.output;
  }
}

TEST(Check, EndsWithTheCodeThatTheRunWouldEndWith) {
  struct Case {
    const char* label;
    std::string config;
    bool withLog;
    ExitCode code;
    std::string_view message;
  };
  const Case kCases[] = {
      {"no download path",
       "\r\n\r\n\r\nHOT\r\nhead\r\n\x1A",
       true,
       ExitNoDownloadPath,
       kNoDownloadPathMessage},
      {"no header path",
       "\r\n\r\nlog\r\nHOT\r\n\r\n\x1A",
       true,
       ExitNoHeaderPath,
       kNoHeaderPathMessage},
      {"nothing in the window",
       "\r\n\r\nlog\r\nHOT\r\nhead\r\n0\r\n\x1A",
       true,
       ExitNoFilesFound,
       kNoFilesFoundMessage},
      {"months that are no number",
       "\r\n\r\nlog\r\nHOT\r\nhead\r\n+ 6\r\n\x1A",
       true,
       ExitCannotRead,
       kConfigReadFailedMessage},
      {"missing log",
       "\r\n\r\nnolog\r\nHOT\r\nhead\r\n\x1A",
       false,
       ExitCannotRead,
       kLogReadFailedMessage},
      {"work file in a missing folder",
       "\r\n\r\nlog\r\nHOT\r\nhead\r\n3\r\nnodir/\r\n\x1A",
       true,
       ExitWriteFailed,
       kTempWriteFailedMessage},
      {"bulletin in a missing folder",
       "\r\n\r\nlog\r\nnodir/HOT\r\nhead\r\n\x1A",
       true,
       ExitWriteFailed,
       kBulletinWriteFailedMessage},
      {"header that cannot be opened",
       "\r\n\r\nlog\r\nHOT\r\nloop\r\n\x1A",
       true,
       ExitCannotRead,
       kHeaderReadFailedMessage},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    WriteFileBytes(dir.File("run.cfg"), c.config);
    if (c.withLog) {
      WriteFileBytes(dir.File("log"), "A,1,12-20-94,(D),GAME.ZIP\r\n");
    }
    ASSERT_EQ(0, symlink("loop", dir.File("loop").c_str()));
    const auto before = FolderState(dir.path());
    const testing::ProgramResult check =
        RunVorlix(dir.path(), {"--check", "run.cfg"}, "1994-12-21");
    EXPECT_EQ(c.code, check.exitCode) << check.output;
    const std::string last = "a run would end with exit code " +
                             std::to_string(c.code) + ": " +
                             std::string(c.message) + "\n";
    EXPECT_TRUE(check.output.size() >= last.size() &&
                check.output.compare(
                    check.output.size() - last.size(), last.size(), last) == 0)
        << check.output;
    EXPECT_TRUE(SameFolder(before, FolderState(dir.path())));
  }
}

// The check reads the header as a run does and tells a missing header from
// one that is no regular file, and both from one that cannot be read.
TEST(Check, ReportsWhatTheRunWouldCopyOfTheHeader) {
  struct Case {
    const char* label;
    std::string headerPath;  // line 5
    std::string line;        // the report's line on the header
    ExitCode code;
  };
  const Case kCases[] = {
      {"lines with each kind of line end", "head", "header: 3 lines\n",
       ExitSuccess},
      {"no such file", "none", "header: not found;", ExitSuccess},
      {"a FIFO", "fifo", "header: not a regular file, none copied\n",
       ExitSuccess},
      {"/dev/null", "/dev/null",
       "header: not a regular file, none copied (a character device: no "
       "header)\n",
       ExitSuccess},
      {"a folder", "folder", "header: not a regular file, none copied\n",
       ExitSuccess},
      {"a link to itself", "loop",
       "header: could not be read (Too many levels of symbolic links)\n",
       ExitCannotRead},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    WriteFileBytes(dir.File("run.cfg"),
                   "\r\n\r\nlog\r\nHOT\r\n" + c.headerPath + "\r\n\x1A");
    WriteFileBytes(dir.File("log"), "A,1,12-20-94,(D),GAME.ZIP\r\n");
    WriteFileBytes(dir.File("head"), "A\nB\rC\r\n\x1A\r\nD\r\n");
    ASSERT_EQ(0, mkfifo(dir.File("fifo").c_str(), 0600));
    ASSERT_EQ(0, mkdir(dir.File("folder").c_str(), 0700));
    ASSERT_EQ(0, symlink("loop", dir.File("loop").c_str()));
    const testing::ProgramResult check =
        RunVorlix(dir.path(), {"--check", "run.cfg"}, "1994-12-21");
    EXPECT_EQ(c.code, check.exitCode) << check.output;
    EXPECT_NE(std::string::npos, check.output.find("\n" + c.line))
        << check.output;
    EXPECT_EQ(1u, CountOf(check.output, "header: ")) << check.output;
  }
}

// Checks a board in `dir` whose header holds `header`, and expects the
// warning that the header is UTF-8 exactly when `warning`.
void ExpectUtf8HeaderWarning(const TempDir& dir, const std::string& header,
                             bool warning) {
  WriteFileBytes(dir.File("run.cfg"), "\r\n\r\nlog\r\nHOT\r\nhead\r\n\x1A");
  WriteFileBytes(dir.File("log"), "A,1,12-20-94,(D),GAME.ZIP\r\n");
  WriteFileBytes(dir.File("head"), header);
  const testing::ProgramResult check =
      RunVorlix(dir.path(), {"--check", "run.cfg"}, "1994-12-21");
  EXPECT_EQ(ExitSuccess, check.exitCode) << check.output;
  EXPECT_EQ(warning,
            check.output.find("\n  warning: the header is UTF-8") !=
                std::string::npos)
      << check.output;
}

// The header's text, its line ends aside, is UTF-8 with a character beyond
// ASCII, or it is not; the header is read in blocks of 64 KB.
TEST(Check, WarnsOfAUtf8HeaderWhereverItsCharactersFall) {
  const std::string kBox = "\xE2\x94\x80";  // U+2500 in UTF-8
  struct Case {
    const char* label;
    std::string header;
    bool warning;
  };
  const Case kCases[] = {
      {"ASCII alone", "Hot files of the week\r\n", false},
      {"a character behind 16 ASCII bytes", "0123456789ABCDEF" + kBox, true},
      {"a character cut by a line end", "A\xE2\x94\r\n\x80", true},
      {"a character across two blocks",
       std::string(65535, 'A') + kBox + "\r\n", true},
      {"a character cut by the end", "ABC\xE2\x94", false},
      {"a byte of no character behind one", kBox + " \xFF", false},
      {"an overlong form", "\xE0\x80\x80", false},
      {"a surrogate", "\xED\xA0\x80", false},
      {"code page 437 box bytes", "\xDA\xC4\xBF", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    ExpectUtf8HeaderWarning(dir, c.header, c.warning);
  }
}

// An invalid byte at each offset of an 8-byte block, the first block of
// a line or the second, ahead of a character that is UTF-8: the header is
// no UTF-8, and the check does not warn of it.
TEST(Check, AnInvalidByteAnywhereInABlockIsNoUtf8) {
  const std::string kCharacter = "\xC3\xA9";  // U+00E9 in UTF-8
  struct Bad {
    const char* label;
    std::string byte;
  };
  const Bad kBad[] = {
      {"a lone continuation byte 80", "\x80"},
      {"a lone continuation byte BF", "\xBF"},
      {"a lead byte C3 without its continuation", "\xC3"},
      {"an overlong lead byte C0", "\xC0"},
      {"a byte FF of no character", "\xFF"},
  };
  struct Case {
    std::string label;
    std::string header;
    bool warning;
  };
  std::vector<Case> cases;
  for (const std::string& before : {std::string(), std::string("ABCDEFGH")}) {
    const std::string where = before.empty() ? "first" : "second";
    // The block alone of ASCII: the character behind it makes UTF-8.
    cases.push_back({"ASCII as the " + where + " block",
                     before + "01234567" + kCharacter + "\r\n",
                     true});
    for (const Bad& bad : kBad) {
      for (size_t offset = 0; offset < 8; ++offset) {
        std::string block = "01234567";
        block.replace(offset, 1, bad.byte);
        cases.push_back({std::string(bad.label) + " at offset " +
                             std::to_string(offset) + " of the " + where +
                             " block",
                         before + block + kCharacter + "\r\n",
                         false});
      }
    }
  }
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ExpectUtf8HeaderWarning(dir, c.header, c.warning);
  }
}

// The count cells of the bulletin at the edges of their forms: the count
// itself up to 9,999, then thousands. The report notes the cell exactly
// where it is not the count, and its ranks are the bulletin's.
TEST(Check, NotesTheCountCellOnlyWhereItIsNotTheCount) {
  struct Case {
    const char* name;
    int count;
    const char* cell;  // as the bulletin shows it
    bool note;
  };
  // Ranked by count, highest first.
  const Case kCases[] = {
      {"K10999.ZIP", 10999, " 10k", true},
      {"K10000.ZIP", 10000, " 10k", true},
      {"N9999.ZIP", 9999, "9999", false},
      {"N1000.ZIP", 1000, "1000", false},
      {"N999.ZIP", 999, " 999", false},
      {"N100.ZIP", 100, " 100", false},
      {"N99.ZIP", 99, "  99", false},
      {"N1.ZIP", 1, "   1", false},
  };
  TempDir dir;
  std::string log;
  for (const Case& c : kCases) {
    const std::string line = "A,1,12-20-94,(D)," + std::string(c.name) + "\r\n";
    for (int k = 0; k < c.count; ++k) {
      log += line;
    }
  }
  WriteFileBytes(dir.File("log"), log);
  WriteFileBytes(dir.File("run.cfg"), "\r\n\r\nlog\r\nHOT\r\nhead\r\n\x1A");
  WriteFileBytes(dir.File("head"), "Counts\r\n");
  const testing::ProgramResult check =
      RunVorlix(dir.path(), {"--check", "run.cfg"}, "1994-12-21");
  ASSERT_EQ(ExitSuccess, check.exitCode) << check.output;
  for (size_t k = 0; k < std::size(kCases); ++k) {
    const Case& c = kCases[k];
    SCOPED_TRACE(c.name);
    std::string name = c.name;
    name.resize(12, ' ');
    // "  1  \"K10999.ZIP  \"  10999"
    std::string line = "  " + std::to_string(k + 1) + "  \"" + name + "\"  " +
                       std::to_string(c.count);
    if (c.note) {
      line += " (the bulletin shows \"" + std::string(c.cell) + "\")";
    }
    EXPECT_NE(std::string::npos, check.output.find("\n" + line + "\n"))
        << line << "\n"
        << check.output;
  }
  const testing::ProgramResult run =
      RunVorlix(dir.path(), {"run.cfg"}, "1994-12-21");
  ASSERT_EQ(ExitSuccess, run.exitCode) << run.output;
  const std::vector<Rank> shown =
      RanksOfBulletin(ReadFileBytes(dir.File("HOT")));
  ASSERT_EQ(std::size(kCases), shown.size());
  for (size_t k = 0; k < shown.size(); ++k) {
    EXPECT_EQ(kCases[k].cell, shown[k].cell) << kCases[k].name;
  }
  EXPECT_EQ(shown, RanksOfReport(check.output)) << check.output;
}

// The last line of the configuration counts unless it holds nothing but
// spaces and NULs, whatever ends it; on line 2 and line 18 no run uses
// it, so only the count of lines read tells.
TEST(Check, CountsTheLastLineUnlessItIsBlank) {
  struct Last {
    const char* label;
    std::string text;
    bool counts;
  };
  const Last kLast[] = {
      {"text", "X", true},
      {"text behind a space", " X", true},
      {"text behind NULs", std::string("\0\0X", 3), true},
      {"spaces only", "   ", false},
      {"NULs only", std::string("\0\0\0", 3), false},
      {"spaces and NULs", std::string(" \0 ", 3), false},
  };
  const char* const kEnds[] = {"", "\r\n", "\n", "\r"};
  // Lines 1 to 7, then exclusions on lines 8 to 17.
  std::vector<std::string> lines = {
      "Board", "Operator", "log", "HOT", "head", "3", ""};
  for (int k = 8; k <= 17; ++k) {
    lines.push_back("A" + std::to_string(k) + ".ZIP");
  }
  TempDir dir;
  WriteFileBytes(dir.File("log"), "A,1,12-20-94,(D),GAME.ZIP\r\n");
  WriteFileBytes(dir.File("head"), "Hot\r\n");
  for (const int lastLine : {2, 18}) {
    for (const Last& last : kLast) {
      for (const char* end : kEnds) {
        SCOPED_TRACE(std::string(last.label) + " on line " +
                     std::to_string(lastLine) + ", ended by " +
                     ::testing::PrintToString(std::string(end)));
        std::string config;
        for (int k = 0; k + 1 < lastLine; ++k) {
          config += lines[static_cast<size_t>(k)] + "\r\n";
        }
        WriteFileBytes(dir.File("run.cfg"), config + last.text + end);
        const testing::ProgramResult check =
            RunVorlix(dir.path(), {"--check", "run.cfg"}, "1994-12-21");
        const std::string expected =
            "\nconfiguration: " +
            std::to_string(last.counts ? lastLine : lastLine - 1) +
            " lines read\n";
        EXPECT_NE(std::string::npos, check.output.find(expected))
            << expected << check.output;
      }
    }
  }
}

TEST(Check, AMissingConfigurationIsReportedAsTheRunWouldTreatIt) {
  TempDir dir;
  const testing::ProgramResult check =
      RunVorlix(dir.path(), {"--check", "missing.cfg"}, "");
  EXPECT_EQ(ExitCannotRead, check.exitCode);
  // The text is matched in one piece across three lines, which also shows that nothing is reported
  // between the missing file, the warnings and the exit code.
  EXPECT_NE(
      std::string::npos,
      check.output.find("no such file (No such file or directory): a "
                        "run shows the usage text\nwarnings: none\na run would "
                        "end with exit code 5: ERROR - CONFIG file could not "
                        "be read.\n"))
      << check.output;
}

// --check judges the work file's folder by making the work file as a run
// does: a link at the old name TMPHOT$$.$$$ stops neither, a folder that
// is a file or another user's link stops both, and the check says why.
TEST(Check, JudgesTheWorkFolderAsTheRunDoes) {
  // Negative when the system has no such user; the case that needs one is then passed over.
  const int nobody = testing::NobodyUid();
  struct Case {
    const char* label;
    bool needsOtherUser;
    ExitCode code;
    // "{here}" stands for the test's folder, which is known only once it is made; WithFolder puts
    // it in before the search.
    const char* line;
  };
  const Case kCases[] = {
      {"a link at the old work file's name",
       false,
       ExitSuccess,
       "work file's folder \"work\": writable\n"},
      {"a file as the folder",
       false,
       ExitWriteFailed,
       "work file's folder \"work\": not writable (Not a directory)\n"},
      {"another user's link as the folder",
       true,
       ExitWriteFailed,
       "refused: \"{here}/work\": a symbolic link of another user\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    // Giving a link to another user takes root. The case is passed over with a note, since
    // GTEST_SKIP would end the whole test and lose the cases that need no root.
    if (c.needsOtherUser && (geteuid() != 0 || nobody < 0)) {
      std::cout << "[  SKIPPED ] " << c.label
                << ": needs root and a user 'nobody'\n";
      continue;
    }
    TempDir dir;
    WriteFileBytes(dir.File("run.cfg"),
                   "\r\n\r\nlog\r\nHOT\r\nhead\r\n3\r\nwork/\r\n\x1A");
    WriteFileBytes(dir.File("log"), "A,1,12-20-94,(D),GAME.ZIP\r\n");
    const std::string work = dir.File("work");
    // The expected code and needsOtherUser together pick what "work" is: a real folder for
    // success, a plain file, or a link that belongs to someone else.
    if (c.code == ExitSuccess) {
      ASSERT_EQ(0, mkdir(work.c_str(), 0700));
      // The link leads to the log, a file that exists, so it would be in the way of a work file
      // made under that fixed name.
      ASSERT_EQ(0, symlink(dir.File("log").c_str(),
                           (work + "/TMPHOT$$.$$$").c_str()));
    } else if (!c.needsOtherUser) {
      WriteFileBytes(work, "a file");
    } else {
      ASSERT_EQ(0, mkdir(dir.File("elsewhere").c_str(), 0700));
      ASSERT_EQ(0, symlink(dir.File("elsewhere").c_str(), work.c_str()));
      // lchown changes the owner of the link itself; chown would follow it and change the folder
      // behind it.
      ASSERT_EQ(0, lchown(work.c_str(), nobody, nobody));
    }
    // The check goes first, while the folder is untouched; the real run behind it may write the
    // bulletin. Equal exit codes show that the dry run's verdict is the one the run reaches.
    const testing::ProgramResult check =
        RunVorlix(dir.path(), {"--check", "run.cfg"}, "1994-12-21");
    EXPECT_EQ(c.code, check.exitCode) << check.output;
    EXPECT_NE(std::string::npos,
              check.output.find(testing::WithFolder(c.line, dir.path())))
        << check.output;
    const testing::ProgramResult run =
        RunVorlix(dir.path(), {"run.cfg"}, "1994-12-21");
    EXPECT_EQ(c.code, run.exitCode) << run.output;
  }
}

}  // namespace
}  // namespace vorlix
