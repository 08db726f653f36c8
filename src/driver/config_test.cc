/*
 * Writes configuration bytes to a temporary file or a pipe, reads them back as a line table and
 * compares the table, and often the settings built from it, with expected values. The reading
 * tests look at what depends on raw bytes: line ends, the end-of-file mark, blanks, lengths and
 * counts. The BuildRunSettings tests start from a table made in memory, so that they depend on no
 * file. Expected line numbers start at 1, while indexes into `lines` start at 0.
 */
#include "driver/config.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "reference/whole_files.h"
#include "run_util.h"

namespace vorlix {
namespace {

using namespace std::string_literals;

// Ends the last line with CR LF too. A mark then stands alone on one more line, which is empty and
// so is dropped from the count: seven lines and a mark are read as eight and counted as seven.
std::string Lines(const std::vector<std::string>& lines, bool mark) {
  std::string bytes;
  for (const std::string& line : lines) {
    bytes += line + "\r\n";
  }
  return mark ? bytes + "\x1A" : bytes;
}

struct ConfigCase {
  const char* label;
  std::string bytes;
  int64_t lineCount;  // M
  std::string workFileName;
  std::vector<std::string> excludes;
};

TEST(LoadConfigLines, ReadsThroughTheLastLineUnlessItIsEmpty) {
  const std::vector<std::string> kSeven = {
      "a", "b", "log", "out", "head", "3", "D:"};
  std::vector<std::string> eight = kSeven;
  eight.push_back("SKIP.ZIP");
  std::vector<std::string> blanksAroundSeven = eight;
  // The s suffix keeps the NUL, at which a plain literal would end when made into a string. The
  // trim takes the blanks and the NUL off, so the prefix must come out as "work/dir/".
  blanksAroundSeven[6] = "  work/dir/ \0"s;
  std::vector<std::string> twelveExcludes = kSeven;
  twelveExcludes[6] = "";
  for (int k = 1; k <= 12; ++k) {
    twelveExcludes.push_back(std::string("X").append(std::to_string(k)) +
                             ".ZIP");
  }
  std::vector<std::string> eightAndBlank = eight;
  eightAndBlank.push_back(" \0 "s);
  const ConfigCase kCases[] = {
      // Seven lines without a mark: line 7 is read as well.
      {"seven lines", Lines(kSeven, false), 7, "D:TMPHOT$$.$$$", {}},
      {"seven lines and a mark", Lines(kSeven, true), 7, "D:TMPHOT$$.$$$", {}},
      // An exclusion on the last line counts.
      {"eight lines", Lines(eight, false), 8, "D:TMPHOT$$.$$$", {"SKIP.ZIP"}},
      {"eight lines and a mark", Lines(eight, true), 8, "D:TMPHOT$$.$$$",
       {"SKIP.ZIP"}},
      {"eight lines, no line end behind the last",
       Lines(kSeven, false) + "SKIP.ZIP", 8, "D:TMPHOT$$.$$$", {"SKIP.ZIP"}},
      // A last line of blanks and NULs is the empty end of the file.
      {"eight lines and a blank one", Lines(eightAndBlank, false), 8,
       "D:TMPHOT$$.$$$", {"SKIP.ZIP"}},
      {"blanks and NULs around line 7", Lines(blanksAroundSeven, true), 8,
       "work/dir/TMPHOT$$.$$$", {"SKIP.ZIP"}},
      {"twelve exclusion lines", Lines(twelveExcludes, true), 19,
       "TMPHOT$$.$$$",
       {"X1.ZIP", "X2.ZIP", "X3.ZIP", "X4.ZIP", "X5.ZIP", "X6.ZIP", "X7.ZIP",
        "X8.ZIP", "X9.ZIP", "X10.ZIP"}},
  };
  for (const ConfigCase& c : kCases) {
    SCOPED_TRACE(c.label);
    testing::TempDir dir;
    const std::string path = dir.File("run.cfg");
    testing::WriteFileBytes(path, c.bytes);
    const ConfigLines config = LoadConfigLines(path);
    EXPECT_EQ(c.lineCount, config.lineCount);
    RunSettings settings;
    EXPECT_FALSE(Ends(BuildRunSettings(config, settings)));
    EXPECT_EQ("log", settings.downloadLogPath);
    EXPECT_EQ(c.workFileName, settings.workFileName);
    EXPECT_EQ(c.excludes, settings.excludes);
  }
}

TEST(LoadConfigLines, TrimsSpacesAndNulsButKeepsTabs) {
  testing::TempDir dir;
  const std::string path = dir.File("run.cfg");
  testing::WriteFileBytes(
      path, Lines({"1", "2", " \0one\0 "s, "\ttwo\t", "  three  "}, true));
  const ConfigLines config = LoadConfigLines(path);
  // Stops the test here on a wrong count, as the checks below index the table without a bound
  // check.
  ASSERT_EQ(5, config.lineCount);
  EXPECT_EQ("one", config.lines[2]);
  EXPECT_EQ("\ttwo\t", config.lines[3]);
  EXPECT_EQ("three", config.lines[4]);
}

// The line count does not wrap at 16 bits: lines 3 to 17 are read from a
// file of any number of lines, on each side of 32,768 and 65,536.
TEST(LoadConfigLines, CountsPastSixteenBits) {
  // Cut to 16 bits, 65,536 would be 0, 65,538 would be 2 and 65,541 would be 5, which would lose
  // lines that the settings need; 32,768 would turn negative if signed.
  for (const int lines : {32767, 32768, 65536, 65538, 65541, 70000}) {
    SCOPED_TRACE(lines);
    std::string bytes = Lines({"a", "b", "log", "out", "head", "6"}, false);
    for (int i = 6; i < lines; ++i) {
      bytes += i == 9 ? "X.ZIP\r\n" : "\r\n";
    }
    testing::TempDir dir;
    // The mark makes an empty line of its own, and that one is dropped. Without it the last blank
    // line would be dropped instead, and M would be one less than `lines`.
    testing::WriteFileBytes(dir.File("run.cfg"), bytes + "\x1A");
    const ConfigLines config = LoadConfigLines(dir.File("run.cfg"));
    EXPECT_EQ(lines, config.lineCount);
    // Lines past 17 are counted but not stored, so the table stays this small for each of the
    // files.
    ASSERT_EQ(17u, config.lines.size());
    RunSettings settings;
    EXPECT_FALSE(Ends(BuildRunSettings(config, settings)));
    EXPECT_EQ("head", settings.headerPath);
    EXPECT_EQ((ExcludeList{"", "", "X.ZIP", "", "", "", "", "", "", ""}),
              settings.excludes);
  }
}

// Lines that a run does not use may be of any length; a used line of more
// than 4,096 bytes as stored ends the run, naming the line.
TEST(LoadConfigLines, OnlyUsedLinesHaveALengthLimit) {
  struct Case {
    const char* label;
    int line;            // the long line
    size_t length;       // its bytes
    std::string reason;  // empty: read
  };
  const Case kCases[] = {
      {"a long comment on line 1", 1, 10000, ""},
      {"and on line 2", 2, 1 << 20, ""},
      {"line 18, behind the exclusions", 18, 10000, ""},
      {"line 3 of 4,096 bytes", 3, 4096, ""},
      {"line 3 of 4,097 bytes", 3, 4097, "line 3 is longer than 4,096 bytes"},
      {"line 3 of 5,000 bytes", 3, 5000, "line 3 is longer than 4,096 bytes"},
      {"line 12 of 10,000 bytes",
       12,
       10000,
       "line 12 is longer than 4,096 bytes"},
      {"line 17 of 5,000 bytes",
       17,
       5000,
       "line 17 is longer than 4,096 bytes"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    std::vector<std::string> lines(19);
    for (const auto& [number, text] :
         {std::pair<int, const char*>{1, "a"}, {2, "b"}, {3, "log"}, {4, "out"},
          {5, "head"}, {6, "3"}, {8, "A.ZIP"}, {9, "B.ZIP"}}) {
      lines[number - 1] = text;
    }
    // Blanks as stored, so that the value of a used line stays as it was.
    lines[c.line - 1] =
        c.line <= 2 || c.line > 17
            ? std::string(c.length, 'C')
            : lines[c.line - 1] +
                  std::string(c.length - lines[c.line - 1].size(), ' ');
    testing::TempDir dir;
    testing::WriteFileBytes(dir.File("run.cfg"), Lines(lines, true));
    const ConfigLines config = LoadConfigLines(dir.File("run.cfg"));
    EXPECT_EQ(c.reason, config.readReason);
    // A line that is too long is no system error: only the reason is set, and ConfigReadOutcome
    // has to look at both fields.
    EXPECT_EQ(0, config.readError);
    const Outcome outcome = ConfigReadOutcome(config, "run.cfg");
    EXPECT_EQ(c.reason.empty() ? ExitSuccess : ExitCannotRead, outcome.code);
    EXPECT_EQ(c.reason, outcome.reason);
    // A refused file leaves an empty table, so there are settings to compare only where the file
    // was read.
    if (c.reason.empty()) {
      EXPECT_EQ(19, config.lineCount);
      RunSettings settings;
      EXPECT_FALSE(Ends(BuildRunSettings(config, settings)));
      EXPECT_EQ("log", settings.downloadLogPath);
      EXPECT_EQ((ExcludeList{"A.ZIP", "B.ZIP", "", "", "", "", "", "", "", ""}),
                settings.excludes);
    }
  }
}

// Returns what ReadConfigLines gives for `bytes` coming through a pipe,
// which can be read only once, from its start to its end.
ConfigLines ReadThroughPipe(const std::string& bytes) {
  int ends[2];
  if (pipe(ends) != 0) {
    ADD_FAILURE() << "no pipe";
    return {};
  }
  ConfigLines config;
  // The writer needs a thread of its own: a pipe holds a limited number of bytes, and writing them
  // all before the first read could block for good.
  std::thread writer([&bytes, fd = ends[1]] {
    // A few bytes a write, so that the reads take what has come so far.
    for (size_t at = 0; at < bytes.size();) {
      const size_t piece = std::min<size_t>(1000, bytes.size() - at);
      const ssize_t wrote = write(fd, bytes.data() + at, piece);
      if (wrote <= 0) {
        break;
      }
      at += static_cast<size_t>(wrote);
    }
    // The reader sees the end of the data only once the write end is closed; without this its loop
    // would wait on and the join would not be reached.
    close(fd);
  });
  config = ReadConfigLines(ends[0]);
  // Joined before the read end is closed, since a write to a pipe that has no reader raises
  // SIGPIPE.
  writer.join();
  close(ends[0]);
  return config;
}

// The lines, their count and what is noted about them come from one pass
// over the file: line ends cut by the end of a read block, line ends
// counted behind an end-of-file mark that empties the lines after it.
TEST(ReadConfigLines, OneReadFromTheStartToTheEnd) {
  struct Case {
    const char* label;
    std::string bytes;
    int64_t lineCount;
    std::vector<std::string> lines;  // ConfigLine 1, 2, ...
    uint32_t blankEndedLines;
    int64_t firstUnreadLine;
  };
  // With the CR behind it this fills a block of 4,096 bytes exactly, so the next byte, an LF or a
  // second CR, opens the next block. Whether it ends another line depends on the CR remembered
  // across the two reads.
  const std::string longComment(4095, 'C');
  const Case kCases[] = {
      {"CR LF across the end of a block",
       longComment + "\r\nb\r\nlog\r\n", 3, {"", "", "log"}, 0, 0},
      {"CR cut from its LF by a lone CR",
       longComment + "\r\rlog\r\n", 3, {"", "", "log"}, 0, 0},
      {"CR, LF and CR LF alone each",
       "a\rb\nlog\r\r\nout", 5, {"", "", "log", "", "out"}, 0, 0},
      {"text behind the mark, line ends counted",
       "x\r\n\r\nlog\x1Amore\r\nstuff\r\n", 3, {"", "", "log", ""}, 0,
       0},
      {"a line behind the mark is empty",
       "a\r\nb\r\nlog\r\nout\x1Ahidden\r\nhead\r\n", 4,
       {"", "", "log", "out", ""}, 0, 0},
      {"blank-ended used lines",
       "a \r\nb\t\r\nlog\t\r\nout \0\r\nhead\r\n"s, 5,
       {"", "", "log\t", "out", "head"}, (1u << 3) | (1u << 4), 0},
      {"a line behind the exclusions",
       std::string(17, '\n') + " \0 \nX.ZIP\r\n"s, 19, {}, 0, 19},
      {"blank lines behind the exclusions",
       std::string(17, '\n') + " \0 \n \r\n"s, 18, {}, 0, 0},
      {"a line behind the exclusions and a mark",
       std::string(17, '\n') + "\x1A\nX.ZIP\r\n", 18, {}, 0, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    testing::TempDir dir;
    testing::WriteFileBytes(dir.File("run.cfg"), c.bytes);
    const ConfigLines fromFile = LoadConfigLines(dir.File("run.cfg"));
    const ConfigLines fromPipe = ReadThroughPipe(c.bytes);
    for (const ConfigLines* config : {&fromFile, &fromPipe}) {
      SCOPED_TRACE(config == &fromFile ? "from a file" : "through a pipe");
      EXPECT_EQ(0, config->readError);
      EXPECT_EQ("", config->readReason);
      EXPECT_EQ(c.lineCount, config->lineCount);
      // Compares just the lines a case lists. A case may list one line more than M, as ConfigLine
      // gives "" past the table; one without a list checks the count and the notes alone.
      for (size_t k = 0; k < c.lines.size(); ++k) {
        EXPECT_EQ(c.lines[k], ConfigLine(*config, static_cast<int>(k + 1)))
            << "line " << k + 1;
      }
      EXPECT_EQ(c.blankEndedLines, config->blankEndedLines);
      EXPECT_EQ(c.firstUnreadLine, config->firstUnreadLine);
    }
  }
}

TEST(LoadConfigLines, EmptyOrMissingFileGivesNoLines) {
  testing::TempDir dir;
  testing::WriteFileBytes(dir.File("empty.cfg"), "");
  // -1 stands for a file that was read and holds no line, -2 for one that could not be read.
  EXPECT_EQ(-1, LoadConfigLines(dir.File("empty.cfg")).lineCount);
  EXPECT_EQ(-2, LoadConfigLines(dir.File("missing.cfg")).lineCount);
  EXPECT_TRUE(LoadConfigLines(dir.File("missing.cfg")).lines.empty());
}

// Takes the lines as they stand, with no trim and no empty last line dropped. The count is taken
// first, because the move leaves the vector without its lines.
ConfigLines Table(std::vector<std::string> lines) {
  ConfigLines config;
  config.lineCount = static_cast<int64_t>(lines.size());
  config.lines = std::move(lines);
  return config;
}

// Six lines end the table before the work file prefix and the exclusions, so the name has no
// prefix and the exclusion list stays empty.
TEST(BuildRunSettings, FillsDefaultsForEmptyLines) {
  RunSettings settings;
  EXPECT_FALSE(
      Ends(BuildRunSettings(Table({"", "", "\t", "", "h", ""}), settings)));
  EXPECT_EQ("\t", settings.downloadLogPath);  // tabs are not blanks
  EXPECT_EQ("HOTFILES", settings.bulletinPath);
  EXPECT_EQ("3", settings.months.text);
  EXPECT_EQ("h", settings.headerPath);
  EXPECT_EQ("TMPHOT$$.$$$", settings.workFileName);
  EXPECT_TRUE(settings.excludes.empty());
}

TEST(BuildRunSettings, EmptyLineAmongExclusionsIsAnEmptyName) {
  RunSettings settings;
  BuildRunSettings(
      Table({"", "", "l", "b", "h", "1", "", "A.ZIP", "", "b.zip"}), settings);
  EXPECT_EQ((ExcludeList{"A.ZIP", "", "b.zip"}), settings.excludes);
}

TEST(BuildRunSettings, EmptyLogOrHeaderPathEndsTheRun) {
  struct Case {
    const char* label;
    std::vector<std::string> lines;
    ExitCode code;
    std::string_view message;
  };
  const Case kCases[] = {
      {"both empty: line 3 first",
       {"", "", "", "b", "", "1"},
       ExitNoDownloadPath,
       kNoDownloadPathMessage},
      {"header empty",
       {"", "", "l", "b", "", "1"},
       ExitNoHeaderPath,
       kNoHeaderPathMessage},
      {"fewer than six lines: the missing ones are empty",
       {"", "", "l"},
       ExitNoHeaderPath,
       kNoHeaderPathMessage},
      {"no lines at all", {}, ExitNoDownloadPath, kNoDownloadPathMessage},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    RunSettings settings;
    const Outcome outcome = BuildRunSettings(Table(c.lines), settings);
    EXPECT_EQ(c.code, outcome.code);
    EXPECT_EQ(c.message, outcome.message);
    // A setting left out is no fault of a file, so the outcome names no path.
    EXPECT_EQ("", outcome.path);
  }
}

}  // namespace
}  // namespace vorlix
