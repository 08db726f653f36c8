// Whole runs: the real program on fixture folders, compared byte for byte
// with golden bulletins, and runs in this process on an in-memory screen.
#include "driver/run.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "driver/end_run.h"
#include "driver/grid_screen.h"
#include "driver/run_screen.h"
#include "run_util.h"
#include "support/decompress.h"

namespace vorlix {
namespace {

using testing::BytesEqual;
using testing::FileState;
using testing::SameState;
using testing::StateOf;
using testing::PathExists;
using testing::ReadFileBytes;
using testing::RunVorlix;
using testing::TempDir;
using testing::WriteFileBytes;

using namespace std::string_literals;

const std::string kDataDir = std::string(VORLIX_TEST_DIR) + "/data/";
const std::string kGoldenDir = std::string(VORLIX_TEST_DIR) + "/golden/";
constexpr const char* kWorkFile = "TMPHOT$$.$$$";

std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
    text.pop_back();
  }
  return text;
}

// The bytes of a configuration file: each line ends in CR LF, and an
// end-of-file mark follows when `mark` is set.
std::string ConfigBytes(const std::vector<std::string>& lines, bool mark) {
  std::string bytes;
  for (const std::string& line : lines) {
    bytes += line + "\r\n";
  }
  return mark ? bytes + "\x1A" : bytes;
}

// Runs the program on a copy of the fixture `name` and compares its bulletin
// with the golden file of the same name.
void ExpectGoldenRun(const std::string& name, int asUser = -1,
                     bool readOnlyLog = false) {
  SCOPED_TRACE(name);
  TempDir dir;
  testing::CopyFolder(kDataDir + name, dir.path());
  const std::string date = Trimmed(ReadFileBytes(dir.File("date")));
  if (readOnlyLog) {
    ASSERT_EQ(0, chmod(dir.File("download.log").c_str(), 0444));
  }
  const FileState log = StateOf(dir.File("download.log"));
  const FileState header = StateOf(dir.File("header.txt"));
  const FileState config = StateOf(dir.File("run.cfg"));

  const testing::ProgramResult run =
      RunVorlix(dir.path(), {"run.cfg"}, date, asUser);

  EXPECT_EQ(ExitSuccess, run.exitCode) << run.output;
  EXPECT_EQ("", run.output) << "nothing is drawn without a terminal";
  EXPECT_TRUE(BytesEqual(ReadFileBytes(kGoldenDir + name + ".txt"),
                         ReadFileBytes(dir.File("HOTFILES.BBS"))));
  EXPECT_FALSE(PathExists(dir.File(kWorkFile)));
  EXPECT_TRUE(SameState(log, StateOf(dir.File("download.log"))));
  EXPECT_TRUE(SameState(header, StateOf(dir.File("header.txt"))));
  EXPECT_TRUE(SameState(config, StateOf(dir.File("run.cfg"))));
}

TEST(GoldenBulletin, MatchesByteForByte) {
  const char* const kCases[] = {
      "worked_example",   // the three-file bulletin with a marked header
      "many_names_ties",  // 40 names, only 30 shown, ties in the sort's order
      "counts_and_long_period",  // 1000 blank, 999 shown, period "%020"
      "header_nine_lines",       // 24 lines in all
      "header_twelve_lines",     // a longer header is copied whole
      "exclusions",              // case counts; lines 18 and 19 are not used
      "long_lines",      // names past the 70th byte, CR alone, no last CR LF
      "centuries_2026",  // a log from 1996 on, two- and four-digit years
      "centuries_1999",  // the same log in 1999: later dates count too
      "control_names",   // ESC, BEL, DEL and NUL in names
      "config_last_months",   // months on the last line, no line end behind it
      "config_last_exclude",  // an exclusion on the last line, no mark
      "lf_everywhere",  // LF line ends in the configuration, log and header
      "mixed_log",  // LF lines appended to a CR LF log; a lone CR in the header
      "cr_log",     // a log with CR line ends only
      "rotated_board_joined",  // the rotated board's parts in one file
  };
  for (const char* name : kCases) {
    ExpectGoldenRun(name);
  }
}

// A board's log as rotation leaves it (the live file, whose last line has
// no line end yet, then .1, .2.gz and .3.xz), named by a pattern: the
// bulletin of the same entries in one file.
TEST(GoldenBulletin, RotatedBoardEqualsTheJoinedLog) {
  if (!CompressedLogsSupported()) {
    GTEST_SKIP() << kNoCompressionReason;
  }
  TempDir dir;
  testing::CopyFolder(kDataDir + "rotated_board", dir.path());
  const testing::ProgramResult run = RunVorlix(
      dir.path(), {"run.cfg"}, Trimmed(ReadFileBytes(dir.File("date"))));
  EXPECT_EQ(ExitSuccess, run.exitCode) << run.output;
  EXPECT_TRUE(BytesEqual(ReadFileBytes(kGoldenDir + "rotated_board_joined.txt"),
                         ReadFileBytes(dir.File("HOTFILES.BBS"))));
  EXPECT_FALSE(PathExists(dir.File(kWorkFile)));
}

TEST(GoldenBulletin, ReadOnlyLogIsScannedLikeAnyOther) {
  const int nobody = testing::NobodyUid();
  if (geteuid() == 0 && nobody < 0) {
    GTEST_SKIP() << "running as root and there is no user 'nobody' to run as";
  }
  // As root the file's permission bits would not stop a writer, so the run
  // is made as an unprivileged user.
  ExpectGoldenRun("worked_example", geteuid() == 0 ? nobody : -1, true);
}

TEST(Usage, OptionsAndMissingFilesShowItOnStandardOutput) {
  struct UsageCase {
    std::vector<std::string> args;
    int code;
    std::string standardOutput;
    std::string standardError;
  };
  const UsageCase kCases[] = {
      {{}, ExitSuccess, UsageText(), ""},
      {{" ", "\t"}, ExitSuccess, UsageText(), ""},
      {{"-h"}, ExitSuccess, UsageText(), ""},  // though a file "-h" exists
      {{"--help"}, ExitSuccess, UsageText(), ""},
      {{"-?"}, ExitSuccess, UsageText(), ""},
      {{"/?"}, ExitSuccess, UsageText(), ""},
      {{"--version"}, ExitSuccess, "VORLIX v 1.41\r\n", ""},
      {{"missing.cfg"},
       ExitCannotRead,
       UsageText(),
       "vorlix: missing.cfg: No such file or directory\n"},
      {{"two", "words"},
       ExitCannotRead,
       UsageText(),
       "vorlix: two words: No such file or directory\n"},
      {{"."}, ExitCannotRead, UsageText(), "vorlix: .: Is a directory\n"},
      {{"/dev/null"},
       ExitCannotRead,
       UsageText(),
       "vorlix: /dev/null: not a regular file\n"},
  };
  TempDir dir;
  WriteFileBytes(dir.File("-h"), "\r\n\r\nlog\r\n\r\nhead\r\n\x1A");
  for (const UsageCase& c : kCases) {
    std::string label;
    for (const std::string& arg : c.args) {
      label += "[" + arg + "]";
    }
    SCOPED_TRACE(label);
    const testing::ProgramResult run = RunVorlix(dir.path(), c.args, "");
    EXPECT_EQ(c.code, run.exitCode);
    EXPECT_TRUE(BytesEqual(c.standardOutput, run.standardOutput));
    EXPECT_EQ(c.standardError, run.standardError);
  }
  const std::string usage = UsageText();
  EXPECT_EQ(14, std::count(usage.begin(), usage.end(), '\n'));
}

// What a fixed date gives the runs made in this process.
CalendarDate RunDay() { return {1994, 12, 21}; }

// Makes `path` the current folder until the end of the scope, so that a
// run in this process finds its relative paths there.
class InFolder {
 public:
  explicit InFolder(const std::string& path) {
    char* here = getcwd(nullptr, 0);
    if (here != nullptr) {
      previous_ = here;
      std::free(here);
    }
    entered_ = chdir(path.c_str()) == 0;
  }
  ~InFolder() {
    if (!previous_.empty() && chdir(previous_.c_str()) != 0) {
      ADD_FAILURE() << "cannot return to " << previous_;
    }
  }
  InFolder(const InFolder&) = delete;
  InFolder& operator=(const InFolder&) = delete;
  bool entered() const { return entered_; }

 private:
  std::string previous_;
  bool entered_ = false;
};

std::string Padded(std::string_view text) {
  std::string row(text);
  row.resize(kScreenColumns, ' ');
  return row;
}

struct OutcomeCase {
  const char* label;
  std::vector<std::string> config;  // written with an end-of-file mark
  bool withLog;
  ExitCode code;
  std::string_view message;
  // The line on standard error when no screen shows the outcome.
  std::string diagnostic;
  // The configuration as the command names it.
  std::string argument = "run.cfg";
};

const std::string kOneDownload =
    "JOHN,10:00,12-20-94,(D),GAME.ZIP,100,200\r\n";

std::vector<OutcomeCase> OutcomeCases() {
  return {
      {"success",
       {"", "", "download.log", "HOTFILES.BBS", "header.txt", "3"},
       true,
       ExitSuccess,
       kSuccessMessage,
       ""},
      {"no download path",
       {"", "", "  ", "HOTFILES.BBS", "", "3"},
       true,
       ExitNoDownloadPath,
       kNoDownloadPathMessage,
       "vorlix: ERROR - DOWNLOAD.TXT path not specified.\n"},
      {"no header path",
       {"", "", "download.log", "HOTFILES.BBS", "\0 "s, "3"},
       true,
       ExitNoHeaderPath,
       kNoHeaderPathMessage,
       "vorlix: ERROR - HEADER FILE path not specified.\n"},
      {"nothing in the window",
       {"", "", "download.log", "HOTFILES.BBS", "header.txt", "0"},
       true,
       ExitNoFilesFound,
       kNoFilesFoundMessage,
       "vorlix: ERROR - No files found in date range.\n"},
      {"work file in a missing folder",
       {"", "", "nothing.log", "HOTFILES.BBS", "header.txt", "3", "nodir/"},
       false,
       ExitWriteFailed,
       kTempWriteFailedMessage,
       "vorlix: ERROR - TEMP file could not be written. "
       "(nodir/TMPHOT$$.$$$: No such file or directory)\n"},
      {"bulletin in a missing folder",
       {"", "", "download.log", "nodir/HOTFILES.BBS", "header.txt", "3"},
       true,
       ExitWriteFailed,
       kBulletinWriteFailedMessage,
       "vorlix: ERROR - BULLETIN file could not be written. "
       "(nodir/HOTFILES.BBS: No such file or directory)\n"},
      {"missing log",
       {"", "", "nothing.log", "HOTFILES.BBS", "header.txt", "3"},
       true,
       ExitCannotRead,
       kLogReadFailedMessage,
       "vorlix: ERROR - DOWNLOAD.TXT file could not be read. "
       "(nothing.log: No such file or directory)\n"},
      // A pattern that the file check matches but no open accepts.
      {"configuration that cannot be opened",
       {"", "", "download.log", "HOTFILES.BBS", "header.txt", "3"},
       true,
       ExitCannotRead,
       kConfigReadFailedMessage,
       "vorlix: ERROR - CONFIG file could not be read. "
       "(run.cf?: No such file or directory)\n",
       "run.cf?"},
  };
}

void PrepareOutcome(const TempDir& dir, const OutcomeCase& c) {
  WriteFileBytes(dir.File("run.cfg"), ConfigBytes(c.config, true));
  if (c.withLog) {
    WriteFileBytes(dir.File("download.log"), kOneDownload);
  }
}

TEST(Outcome, ProgramEndsWithItsExitCodeAndLeavesNoWorkFile) {
  for (const OutcomeCase& c : OutcomeCases()) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    PrepareOutcome(dir, c);
    const testing::ProgramResult run =
        RunVorlix(dir.path(), {c.argument}, "1994-12-21");
    EXPECT_EQ(c.code, run.exitCode) << run.output;
    EXPECT_EQ("", run.standardOutput) << "nothing is drawn without a terminal";
    EXPECT_EQ(c.diagnostic, run.standardError);
    EXPECT_FALSE(PathExists(dir.File(kWorkFile)));
    EXPECT_FALSE(PathExists(dir.File("nodir")));
    EXPECT_EQ(c.code == ExitSuccess, PathExists(dir.File("HOTFILES.BBS")));
  }
}

TEST(Outcome, MessageStandsOnRowSixBelowTheRunScreen) {
  for (const OutcomeCase& c : OutcomeCases()) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    PrepareOutcome(dir, c);
    GridScreen screen;
    Outcome outcome;
    {
      const InFolder inFolder(dir.path());
      ASSERT_TRUE(inFolder.entered());
      outcome = RunStages(c.argument, screen, RunDay);
    }
    EXPECT_EQ(c.code, outcome.code);
    EXPECT_EQ(c.message, outcome.message);
    EXPECT_FALSE(PathExists(dir.File(kWorkFile)));
    DrawOutcome(screen, outcome.message);  // as EndRun draws it
    EXPECT_EQ(Padded(kTitle), screen.RowText(1));
    EXPECT_EQ(Padded(std::string(13, '\xC4')), screen.RowText(2));
    EXPECT_EQ(Padded(""), screen.RowText(3));
    EXPECT_EQ(Padded(kProgressLine), screen.RowText(4));
    EXPECT_EQ(Padded(""), screen.RowText(5));
    EXPECT_EQ(Padded(c.message), screen.RowText(6));
    EXPECT_EQ(Padded(""), screen.RowText(7));
    for (int16_t column = 1; column <= 13; ++column) {
      EXPECT_EQ(0x0A, screen.AttributeAt(1, column));
      EXPECT_EQ(0x0F, screen.AttributeAt(2, column));
    }
    EXPECT_EQ(0x07, screen.AttributeAt(1, 14));
    for (int16_t column = 1; column <= static_cast<int16_t>(c.message.size());
         ++column) {
      EXPECT_EQ(0x0C, screen.AttributeAt(6, column));
    }
    EXPECT_EQ(
        0x07,
        screen.AttributeAt(6, static_cast<int16_t>(c.message.size() + 1)));
    EXPECT_EQ(7, screen.CursorRow());
    EXPECT_EQ(1, screen.CursorColumn());
    EXPECT_TRUE(screen.CursorVisible());
  }
}

}  // namespace
}  // namespace vorlix
