// Whole runs: the real program on fixture folders, compared byte for byte
// with golden bulletins, and runs in this process on an in-memory screen.
#include "driver/run.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "driver/end_run.h"
#include "driver/grid_screen.h"
#include "driver/run_screen.h"
#include "outcome_lines.h"
#include "run_util.h"
#include "scan/short_lines.h"
#include "support/compress/decompress.h"
#include "scan/scan.h"
#include "scan/log_files.h"
#include "driver/config.h"
#include "bulletin/header.h"
#include "bulletin/bulletin.h"

namespace vorlix {
namespace {

using testing::Trimmed;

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
// with the golden file of the same name. A `generatedLog` that is not empty
// is the fixture's download log, too large to keep in the tree.
void ExpectGoldenRun(const std::string& name, int asUser = -1,
                     bool readOnlyLog = false,
                     const std::string& generatedLog = "") {
  SCOPED_TRACE(name);
  TempDir dir;
  testing::CopyFolder(kDataDir + name, dir.path());
  if (!generatedLog.empty()) {
    WriteFileBytes(dir.File("download.log"), generatedLog);
  }
  const std::string date = Trimmed(ReadFileBytes(dir.File("date")));
  if (readOnlyLog) {
    ASSERT_EQ(0, chmod(dir.File("download.log").c_str(), 0444));
  }
  const FileState log = StateOf(dir.File("download.log"));
  const FileState header = StateOf(dir.File("header.txt"));
  const FileState config = StateOf(dir.File("run.cfg"));

  if (asUser >= 0) {
    dir.LetAllWrite();
  }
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
      "counts_and_long_period",  // 1000 and 999 shown, a period of 1020 days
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
      "colour_code_names",     // "@X8F", "@x0a", "@XZZ", "@X1" at a name's end
      "path_names",            // Linux and DOS paths, a name ending in "/"
      "rotated_board_joined",  // the rotated board's parts in one file
      // Dates with a time behind them, and 1-02-27, 01-2-27, 11-31-26,
      // 02-29-27, 2027-01-03 and 01-03-27x, which are no dates.
      "script_dates",
  };
  // Once with each examiner of short lines that this processor runs.
  for (const NamedExaminer& examiner : AvailableExaminers()) {
    SCOPED_TRACE(std::string("VORLIX_EXAMINER=") + examiner.name);
    ASSERT_EQ(0, setenv("VORLIX_EXAMINER", examiner.name, 1));
    for (const char* name : kCases) {
      ExpectGoldenRun(name);
    }
  }
  unsetenv("VORLIX_EXAMINER");
}

// A clock outside the years that a date holds (a board that starts without
// a network clock reads 01-01-1970) ends the run with exit code 3 before
// anything is made, and the check ends the same way; the years at each end
// are run as any other.
TEST(RunDate, AClockOutsideTheYearsADateHoldsEndsTheRunFirst) {
  struct Case {
    std::string date;     // the system clock, YYYY-MM-DD
    std::string logDate;  // the run date as the log writes it
    std::string reason;   // empty: the run goes through
  };
  const Case kCases[] = {
      {"1970-01-01",
       "01-01-70",
       "the system clock reads 01-01-1970; a run date must lie in 1980 to "
       "2065"},
      {"1979-12-31",
       "12-31-79",
       "the system clock reads 12-31-1979; a run date must lie in 1980 to "
       "2065"},
      {"1980-01-01", "01-01-80", ""},
      {"2065-12-31", "12-31-65", ""},
      {"2066-01-01",
       "01-01-66",
       "the system clock reads 01-01-2066; a run date must lie in 1980 to "
       "2065"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.date);
    if (sizeof(time_t) < 8 && c.date > "2038-01-18") {
      // A 32-bit time_t (Debian's armhf) cannot hold the date at all.
      std::cout << "[  SKIPPED ] " << c.date
                << ": past the end of a 32-bit time_t\n";
      continue;
    }
    TempDir dir;
    WriteFileBytes(
        dir.File("run.cfg"),
        ConfigBytes({"", "", "download.log", "HOTFILES.BBS", "header.txt", "3"},
                    true));
    WriteFileBytes(dir.File("download.log"),
                   "JOHN,10:00," + c.logDate + ",(D),GAME.ZIP,100,200\r\n");
    WriteFileBytes(dir.File("HOTFILES.BBS"), "old bulletin");
    const FileState old = StateOf(dir.File("HOTFILES.BBS"));
    const testing::ProgramResult run =
        RunVorlix(dir.path(), {"run.cfg"}, c.date);
    const testing::ProgramResult check =
        RunVorlix(dir.path(), {"--check", "run.cfg"}, c.date);
    if (c.reason.empty()) {
      EXPECT_EQ(ExitSuccess, run.exitCode) << run.output;
      EXPECT_EQ(ExitSuccess, check.exitCode) << check.output;
      continue;
    }
    EXPECT_EQ(ExitNoFilesFound, run.exitCode);
    EXPECT_EQ(
        "vorlix: ERROR - No files found in date range. (" + c.reason + ")\n",
        run.standardError);
    EXPECT_TRUE(SameState(old, StateOf(dir.File("HOTFILES.BBS"))));
    EXPECT_FALSE(PathExists(dir.File(kWorkFile)));
    EXPECT_EQ(ExitNoFilesFound, check.exitCode);
    EXPECT_NE(std::string::npos,
              check.output.find("\ndate window: none (run date " + c.logDate +
                                ")\nlog: not read (" + c.reason + ")\n"))
        << check.output;
    EXPECT_NE(std::string::npos,
              check.output.find("a run would end with exit code 3: ERROR - "
                                "No files found in date range.\n"))
        << check.output;
  }
}

// Counts on each side of the cell's units, over a period of 1,200 days: the
// log of two million lines is made here.
TEST(GoldenBulletin, CountsWiderThanTheMaskShowInUnits) {
  const std::pair<const char*, int> kCounts[] = {
      {"MILLION.ZIP", 1000000},
      {"SIXNINES.ZIP", 999999},
      {"TENK.ZIP", 10000},
      {"FOURNINE.ZIP", 9999},
      {"THOUSAND.ZIP", 1000},
      {"NINES.ZIP", 999},
      {"ONE.ZIP", 1},
  };
  std::string log;
  for (const auto& [name, count] : kCounts) {
    const std::string line = ",,12-20-94,(D),"s + name + "\r\n";
    log.reserve(log.size() + line.size() * static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
      log += line;
    }
  }
  ExpectGoldenRun("large_counts", -1, false, log);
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
      {{"-h"}, ExitSuccess, HelpText(), ""},  // though a file "-h" exists
      {{"--help"}, ExitSuccess, HelpText(), ""},
      {{"--help", "missing.cfg"}, ExitSuccess, HelpText(), ""},
      {{"--version", "--help"}, ExitSuccess, HelpText(), ""},
      {{"-?"}, ExitSuccess, UsageText(), ""},
      {{"/?"}, ExitSuccess, UsageText(), ""},
      {{"--version"}, ExitSuccess, "VORLIX v 1.41\n", ""},
      {{"-V"}, ExitCannotRead, UsageText(), "vorlix: -V: unknown option\n"},
      {{"--bogus", "run.cfg"},
       ExitCannotRead,
       UsageText(),
       "vorlix: --bogus: unknown option\n"},
      {{"-"}, ExitCannotRead, UsageText(), "vorlix: -: unknown option\n"},
      {{"--check", "-V"},
       ExitCannotRead,
       UsageText(),
       "vorlix: -V: unknown option\n"},
      {{"--"}, ExitSuccess, UsageText(), ""},
      {{"--", "/?"},
       ExitCannotRead,
       UsageText(),
       "vorlix: /?: No such file or directory\n"},
      {{"--", "-V"},
       ExitCannotRead,
       UsageText(),
       "vorlix: -V in {here}: No such file or directory\n"},
      {{"--", "--", "-V"},
       ExitCannotRead,
       UsageText(),
       "vorlix: -- -V in {here}: No such file or directory\n"},
      {{"--", "-h"},
       ExitCannotRead,
       UsageText(),
       "vorlix: -h in {here}: not a regular file\n"},
      {{"two", "-V"},
       ExitCannotRead,
       UsageText(),
       "vorlix: two -V in {here}: No such file or directory\n"},
      {{"missing.cfg"},
       ExitCannotRead,
       UsageText(),
       "vorlix: missing.cfg in {here}: No such file or directory\n"},
      {{"two", "words"},
       ExitCannotRead,
       UsageText(),
       "vorlix: two words in {here}: No such file or directory\n"},
      {{"."},
       ExitCannotRead,
       UsageText(),
       "vorlix: . in {here}: Is a directory\n"},
      {{"/dev/null"},
       ExitCannotRead,
       UsageText(),
       "vorlix: /dev/null: not a regular file\n"},  // absolute: no folder
  };
  TempDir dir;
  ASSERT_EQ(0, mkfifo(dir.File("-h").c_str(), 0600));
  for (const UsageCase& c : kCases) {
    std::string label;
    for (const std::string& arg : c.args) {
      label += "[" + arg + "]";
    }
    SCOPED_TRACE(label);
    const testing::ProgramResult run = RunVorlix(dir.path(), c.args, "");
    EXPECT_EQ(c.code, run.exitCode);
    EXPECT_TRUE(BytesEqual(c.standardOutput, run.standardOutput));
    EXPECT_EQ(testing::WithFolder(c.standardError, dir.path()),
              run.standardError);
  }
  const std::string usage = UsageText();
  EXPECT_EQ(14, std::count(usage.begin(), usage.end(), '\n'));
  for (const std::string& text : {usage, HelpText()}) {
    EXPECT_EQ(std::string::npos, text.find('\r')) << text;
  }
}

// Through a pipe, as "$(vorlix --version)" reads it: no CR anywhere.
TEST(Usage, TextsIntoAPipeEndLinesWithLfAlone) {
  struct Case {
    std::vector<std::string> args;
    std::string expected;
  };
  const Case kCases[] = {
      {{"--version"}, "VORLIX v 1.41\n"},
      {{"--help"}, HelpText()},
      {{}, UsageText()},
      {{"-V"}, UsageText()},
  };
  TempDir dir;
  for (const Case& c : kCases) {
    std::vector<std::string> argv = {"sh", "-c", "\"$@\" | cat >piped", "sh"};
    const std::vector<std::string> program = testing::ProgramWith(c.args);
    argv.insert(argv.end(), program.begin(), program.end());
    const testing::ProgramResult run =
        testing::RunProgramFile(dir.path(), argv);
    EXPECT_EQ(0, run.exitCode) << run.output;  // the status of cat
    const std::string piped = ReadFileBytes(dir.File("piped"));
    EXPECT_TRUE(BytesEqual(c.expected, piped)) << c.args.size();
    EXPECT_EQ(std::string::npos, piped.find('\r'));
  }
}

// "--" ends the options: a configuration whose name starts with "-" runs.
TEST(Usage, PathAfterTheEndOfTheOptionsIsRead) {
  TempDir dir;
  testing::CopyFolder(kDataDir + "worked_example", dir.path());
  ASSERT_EQ(0,
            rename(dir.File("run.cfg").c_str(), dir.File("-odd.cfg").c_str()));
  const testing::ProgramResult run =
      RunVorlix(dir.path(), {"--", "-odd.cfg"}, "1994-12-21");
  EXPECT_EQ(ExitSuccess, run.exitCode) << run.output;
  EXPECT_EQ("", run.output);
  EXPECT_TRUE(BytesEqual(ReadFileBytes(kGoldenDir + "worked_example.txt"),
                         ReadFileBytes(dir.File("HOTFILES.BBS"))));
  const testing::ProgramResult check =
      RunVorlix(dir.path(), {"--check", "--", "-odd.cfg"}, "1994-12-21");
  EXPECT_EQ(ExitSuccess, check.exitCode) << check.output;
  EXPECT_EQ(0u, check.standardOutput.find("check of \"-odd.cfg\""));
  EXPECT_EQ(std::string::npos, check.standardOutput.find('\r'));
}

// The configuration's path on the command line is a path, not a pattern:
// "*.cfg" beside a.cfg names no file, and a file named "*.cfg" is the one
// read, by the run and by the check alike.
TEST(Usage, ConfigurationPathIsTakenLiterally) {
  TempDir dir;
  testing::CopyFolder(kDataDir + "worked_example", dir.path());
  for (const std::string_view pattern : {"*.cfg", "?un.cfg", "run.cf?"}) {
    SCOPED_TRACE(pattern);
    const std::string path(pattern);
    const testing::ProgramResult run = RunVorlix(dir.path(), {path}, "");
    EXPECT_EQ(ExitCannotRead, run.exitCode);
    EXPECT_TRUE(BytesEqual(UsageText(), run.standardOutput));
    EXPECT_EQ(testing::WithFolder(
                  "vorlix: " + path + " in {here}: No such file or directory\n",
                  dir.path()),
              run.standardError);
    const testing::ProgramResult check =
        RunVorlix(dir.path(), {"--check", path}, "");
    EXPECT_EQ(ExitCannotRead, check.exitCode);
    EXPECT_NE(std::string::npos,
              check.output.find("no such file (No such file or directory): a "
                                "run shows the usage text\n"))
        << check.output;
  }
  EXPECT_FALSE(std::filesystem::exists(dir.File("HOTFILES.BBS")));

  ASSERT_EQ(0,
            rename(dir.File("run.cfg").c_str(), dir.File("*.cfg").c_str()));
  WriteFileBytes(dir.File("a.cfg"), "a.cfg\r\nnot read\r\n");
  const testing::ProgramResult run =
      RunVorlix(dir.path(), {"*.cfg"}, "1994-12-21");
  EXPECT_EQ(ExitSuccess, run.exitCode) << run.output;
  EXPECT_TRUE(BytesEqual(ReadFileBytes(kGoldenDir + "worked_example.txt"),
                         ReadFileBytes(dir.File("HOTFILES.BBS"))));
  const testing::ProgramResult check =
      RunVorlix(dir.path(), {"--check", "*.cfg"}, "1994-12-21");
  EXPECT_EQ(ExitSuccess, check.exitCode) << check.output;
  EXPECT_EQ(0u, check.standardOutput.find("check of \"*.cfg\""));
}

// The help text names what an operator needs: the synopsis, each option,
// each exit code, the environment variables the program reads, an example.
TEST(Usage, HelpNamesOptionsExitCodesAndEnvironment) {
  const std::string help = HelpText();
  for (const char* part : {"Usage: vorlix [--check [--json]] [--] CONFIG\n",
                           "\n  --check ",
                           "\n  --json ",
                           "\n  -h, --help ",
                           "\n  --version ",
                           "\n  -- ",
                           "\n  0 ",
                           "\n  1 ",
                           "\n  2 ",
                           "\n  3 ",
                           "\n  4 ",
                           "\n  5 ",
                           "\n  TERM ",
                           "\n  VORLIX_THREADS ",
                           "\n  VORLIX_THREAD_MIN_BYTES ",
                           "\nExample:\n  "}) {
    EXPECT_NE(std::string::npos, help.find(part)) << part;
  }
}

// Returns the names of the environment variables that the sources under
// `folder` read by name, through getenv or the thread settings' reader.
std::set<std::string> EnvironmentNamesRead(const std::string& folder) {
  const std::regex read(R"re((?:getenv|EnvironmentCount)\("([A-Z_]+)"\))re");
  std::set<std::string> names;
  for (const auto& entry :
       std::filesystem::recursive_directory_iterator(folder)) {
    const std::string path = entry.path().string();
    if (!entry.is_regular_file() || !path.ends_with(".cc") ||
        path.ends_with("_test.cc")) {
      continue;
    }
    const std::string text = ReadFileBytes(path);
    for (auto at = std::sregex_iterator(text.begin(), text.end(), read);
         at != std::sregex_iterator();
         ++at) {
      names.insert((*at)[1].str());
    }
  }
  return names;
}

// Every environment variable that a program's sources read, and TZ, which
// the C library reads for the local date of a run, stands in its help on a
// line of its own: a variable added without a word in the help fails here.
TEST(Usage, HelpNamesEveryEnvironmentVariableThatIsRead) {
  const std::string sources = std::string(VORLIX_TEST_DIR) + "/../src/";
  std::set<std::string> program;
  for (const char* folder :
       {"driver", "scan", "tally", "bulletin", "settings", "support"}) {
    const std::set<std::string> names = EnvironmentNamesRead(sources + folder);
    program.insert(names.begin(), names.end());
  }
  ASSERT_TRUE(program.count("VORLIX_THREADS") == 1)
      << "the scan of the sources finds no getenv";
  program.insert("TZ");
  const std::string help = HelpText();
  for (const std::string& name : program) {
    EXPECT_NE(std::string::npos, help.find("\n  " + name + " ")) << name;
  }

  const std::set<std::string> viewer = EnvironmentNamesRead(sources + "view");
  ASSERT_FALSE(viewer.empty()) << "the viewer reads TMPDIR";
  std::vector<std::string> command = testing::BuiltProgram(VORLIX_VIEW_BINARY);
  command.push_back("--help");
  TempDir dir;
  const testing::ProgramResult view =
      testing::RunProgramFile(dir.path(), command);
  ASSERT_EQ(0, view.exitCode) << view.output;
  for (const std::string& name : viewer) {
    EXPECT_NE(std::string::npos, view.standardOutput.find("\n  " + name + " "))
        << name;
  }
}

// A configuration of more lines than a 16-bit count holds reads its lines
// 3 to 17 as any other.
TEST(Configuration, ManyLinesReadAsAnyOther) {
  for (const int lines : {32767, 32768, 65538, 70000}) {
    SCOPED_TRACE(lines);
    TempDir dir;
    testing::CopyFolder(kDataDir + "worked_example", dir.path());
    std::string config = ReadFileBytes(dir.File("run.cfg"));
    ASSERT_EQ('\x1A', config.back());
    config.pop_back();  // six lines, then the mark
    for (int i = 6; i < lines; ++i) {
      config += "\r\n";
    }
    WriteFileBytes(dir.File("run.cfg"), config + "\x1A");
    const testing::ProgramResult run =
        RunVorlix(dir.path(), {"run.cfg"}, "1994-12-21");
    EXPECT_EQ(ExitSuccess, run.exitCode) << run.output;
    EXPECT_TRUE(BytesEqual(ReadFileBytes(kGoldenDir + "worked_example.txt"),
                           ReadFileBytes(dir.File("HOTFILES.BBS"))));
  }
}

// A configuration whose name holds ESC, BEL and CR, and whose log path ESC
// and BEL (a CR would end its line): the line on standard error and the
// check's report spell each out, so that no name can clear the operator's
// terminal or fake a message there.
TEST(Diagnostics, ControlBytesOfPathsAreSpelledOut) {
  TempDir dir;
  const std::string config = "run\x1B[2J\x07\r.cfg";
  WriteFileBytes(
      dir.File(config),
      ConfigBytes(
          {"", "", "no\x1B[31m\x07.log", "HOTFILES.BBS", "header.txt", "3"},
          true));
  const testing::ProgramResult run = RunVorlix(dir.path(), {config}, "");
  EXPECT_EQ(ExitCannotRead, run.exitCode);
  EXPECT_EQ(
      "vorlix: ERROR - DOWNLOAD.TXT file could not be read. "
      "(no\\x1B[31m\\x07.log: no file matches)\n",
      run.standardError);

  const testing::ProgramResult missing =
      RunVorlix(dir.path(), {"gone\x1B[2J\x07\r.cfg"}, "");
  EXPECT_EQ(ExitCannotRead, missing.exitCode);
  EXPECT_EQ(testing::WithFolder(
                "vorlix: gone\\x1B[2J\\x07\\x0D.cfg in {here}: No such file "
                "or directory\n",
                dir.path()),
            missing.standardError);

  const testing::ProgramResult check =
      RunVorlix(dir.path(), {"--check", config}, "");
  EXPECT_EQ(ExitCannotRead, check.exitCode);
  EXPECT_NE(
      std::string::npos,
      check.standardOutput.find(dir.path() + "/run\\x1B[2J\\x07\\x0D.cfg)\n"))
      << check.standardOutput;
  EXPECT_NE(std::string::npos,
            check.standardOutput.find(dir.path() + "/no\\x1B[31m\\x07.log)\n"))
      << check.standardOutput;
  for (const std::string* text :
       {&run.standardError, &missing.standardError, &check.output}) {
    EXPECT_EQ(std::string::npos, text->find_first_of("\x1B\x07\r")) << *text;
  }
}

// The C1 controls 80h to 9Fh act on a terminal as their ESC forms do: 9Bh
// is a CSI, 9Dh starts an operating system command and 9Ch ends one. In a
// path of line 3, on the command line, in line 6 as exit 3's line quotes it
// and in an unknown option, each is spelled out as the C0 controls are,
// while code page 437 text (A0h on) stays as it is.
TEST(Diagnostics, ControlBytesOfEveryKindAreSpelledOutInTheLine) {
  // "9B 31 6D" is CSI "1m"; "ESC ] 0;t BEL" and "9D 0;t 9C" set a title.
  const std::string kHostile = "\x9B" "1m\x1B]0;t\x07\x9D" "0;t\x9C\xE1";
  const std::string kShown =
      "\\x9B1m\\x1B]0;t\\x07\\x9D0;t\\x9C\xE1";
  struct Case {
    const char* label;
    std::vector<std::string> args;
    std::string months;  // line 6
    std::string log;     // line 3
    ExitCode code;
    // The expected standard error, {here} the folder; for exit 3 only its
    // end, which quotes line 6 (the counts before it have tests of their
    // own).
    std::string line;
  };
  const Case kCases[] = {
      {"a path of line 3",
       {"run.cfg"},
       "3",
       "gone" + kHostile + ".log",
       ExitCannotRead,
       "vorlix: ERROR - DOWNLOAD.TXT file could not be read. (gone" + kShown +
           ".log in {here}: No such file or directory)\n"},
      {"the command line's path",
       {"gone" + kHostile + ".cfg"},
       "3",
       "dl.log",
       ExitCannotRead,
       "vorlix: gone" + kShown + ".cfg in {here}: No such file or directory\n"},
      {"line 6 quoted by its refusal",
       {"run.cfg"},
       kHostile,
       "dl.log",
       ExitCannotRead,
       "vorlix: ERROR - CONFIG file could not be read. (run.cfg: line 6 \"" +
           kShown + "\" is not a number of months)\n"},
      {"line 6 quoted by exit 3",
       {"run.cfg"},
       "0" + kHostile,
       "dl.log",
       ExitNoFilesFound,
       "; line 6 \"0" + kShown + "\" reads as 0 months)\n"},
      {"an unknown option",
       {"--x" + kHostile, "run.cfg"},
       "3",
       "dl.log",
       ExitCannotRead,
       "vorlix: --x" + kShown + ": unknown option\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    WriteFileBytes(dir.File("dl.log"), ",,12-20-93,(D),OLD.ZIP\r\n");
    WriteFileBytes(dir.File("header.txt"), "Hot\r\n");
    WriteFileBytes(
        dir.File("run.cfg"),
        ConfigBytes({"", "", c.log, "HOTFILES.BBS", "header.txt", c.months},
                    true));
    const testing::ProgramResult run =
        RunVorlix(dir.path(), c.args, "1994-12-21");
    EXPECT_EQ(c.code, run.exitCode) << run.output;
    const std::string expected = testing::WithFolder(c.line, dir.path());
    if (c.code == ExitNoFilesFound) {
      ASSERT_TRUE(run.standardError.starts_with(
          "vorlix: ERROR - No files found in date range. (dl.log: "))
          << run.standardError;
      EXPECT_TRUE(run.standardError.ends_with(expected)) << run.standardError;
    } else {
      EXPECT_EQ(expected, run.standardError);
    }
    for (const unsigned char control : {0x07, 0x1B, 0x9B, 0x9C, 0x9D}) {
      EXPECT_EQ(std::string::npos,
                run.standardError.find(static_cast<char>(control)))
          << "raw byte " << static_cast<int>(control);
    }
  }
  // The check names the configuration's absolute path with the same
  // escape as the line.
  TempDir dir;
  const std::string config = "run" + kHostile + ".cfg";
  WriteFileBytes(
      dir.File(config),
      ConfigBytes({"", "", "dl.log", "HOTFILES.BBS", "header.txt", "3"}, true));
  const testing::ProgramResult check =
      RunVorlix(dir.path(), {"--check", config}, "1994-12-21");
  EXPECT_NE(std::string::npos,
            check.standardOutput.find("/run" + kShown + ".cfg)\n"))
      << check.standardOutput;
  for (const unsigned char control : {0x07, 0x1B, 0x9B, 0x9C, 0x9D}) {
    EXPECT_EQ(std::string::npos, check.output.find(static_cast<char>(control)))
        << "raw byte " << static_cast<int>(control) << " in the check";
  }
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

// A fixture of an outcome; its exit code and its line on standard error,
// when no screen shows the outcome, are testing::OutcomeOf(label).
// A fixture of an outcome: its exit code, and its line on standard error
// when no screen shows the outcome, are testing::OutcomeOf(label).
struct OutcomeCase {
  const char* label;
  std::vector<std::string> config;  // written with an end-of-file mark
  bool withLog;
  std::string_view message;
  // The configuration as the command names it.
  std::string argument = "run.cfg";
};

// A configuration with a comment of 10,000 bytes on line 1 and on line 18,
// which no run uses.
std::vector<std::string> LongUnusedLines() {
  std::vector<std::string> lines(18);
  lines[0] = lines[17] = std::string(10000, '#');
  lines[2] = "download.log";
  lines[3] = "HOTFILES.BBS";
  lines[4] = "header.txt";
  lines[5] = "3";
  return lines;
}

const std::string kOneDownload =
    "JOHN,10:00,12-20-94,(D),GAME.ZIP,100,200\r\n";

std::vector<OutcomeCase> OutcomeCases() {
  return {
      {"success",
       {"", "", "download.log", "HOTFILES.BBS", "header.txt", "3"},
       true,
       kSuccessMessage},
      {"no download path",
       {"", "", "  ", "HOTFILES.BBS", "", "3"},
       true,
       kNoDownloadPathMessage},
      {"no header path",
       {"", "", "download.log", "HOTFILES.BBS", "\0 "s, "3"},
       true,
       kNoHeaderPathMessage},
      {"nothing in the window",
       {"", "", "download.log", "HOTFILES.BBS", "header.txt", "0"},
       true,
       kNoFilesFoundMessage},
      {"months that wrap to 0",
       {"", "", "download.log", "HOTFILES.BBS", "header.txt", "65536"},
       true,
       kNoFilesFoundMessage},
      // Line 6 must begin, after its spaces, with a digit or a sign and a
      // digit; a number with a word behind it reads as the number.
      {"months as a word",
       {"", "", "download.log", "HOTFILES.BBS", "header.txt", "three"},
       true,
       kConfigReadFailedMessage},
      {"months with a blank behind the sign",
       {"", "", "download.log", "HOTFILES.BBS", "header.txt", "+ 6"},
       true,
       kConfigReadFailedMessage},
      {"months behind a tab",
       {"", "", "download.log", "HOTFILES.BBS", "header.txt", "\t6"},
       true,
       kConfigReadFailedMessage},
      {"months with a word behind them",
       {"", "", "download.log", "HOTFILES.BBS", "header.txt", "6 months"},
       true,
       kSuccessMessage},
      {"months of -1",
       {"", "", "download.log", "HOTFILES.BBS", "header.txt", "-1"},
       true,
       kNoFilesFoundMessage},
      {"months left empty",
       {"", "", "download.log", "HOTFILES.BBS", "header.txt", ""},
       true,
       kSuccessMessage},
      {"dates in another form",
       {"", "", "iso.log", "HOTFILES.BBS", "header.txt", "3"},
       true,
       kNoFilesFoundMessage},
      {"an empty log",
       {"", "", "empty.log", "HOTFILES.BBS", "header.txt", "3"},
       true,
       kNoFilesFoundMessage},
      {"only excluded names",
       {"",
        "",
        "download.log",
        "HOTFILES.BBS",
        "header.txt",
        "3",
        "",
        "GAME.ZIP"},
       true,
       kNoFilesFoundMessage},
      {"excluded names, older entries and dates that are none",
       {"",
        "",
        "mixed.log",
        "HOTFILES.BBS",
        "header.txt",
        "3",
        "",
        "GAME.ZIP",
        "DEMO.ZIP"},
       true,
       kNoFilesFoundMessage},
      {"work file in a missing folder",
       {"", "", "nothing.log", "HOTFILES.BBS", "header.txt", "3", "nodir/"},
       false,
       kTempWriteFailedMessage},
      {"bulletin in a missing folder",
       {"", "", "download.log", "nodir/HOTFILES.BBS", "header.txt", "3"},
       true,
       kBulletinWriteFailedMessage},
      {"missing log",
       {"", "", "nothing.log", "HOTFILES.BBS", "header.txt", "3"},
       true,
       kLogReadFailedMessage},
      {"missing log, named from the root",
       {"", "", "/nonexistent/nothing.log", "HOTFILES.BBS", "header.txt", "3"},
       true,
       kLogReadFailedMessage},
      {"long lines that no run uses",
       LongUnusedLines(),
       true,
       kSuccessMessage},
      {"a used line longer than 4,096 bytes",
       {"",
        "",
        "download.log" + std::string(4988, ' '),
        "HOTFILES.BBS",
        "header.txt",
        "3"},
       true,
       kConfigReadFailedMessage},
      // A regular file that no open for reading accepts, even as root: the
      // kernel's write-only setting.
      {"configuration that cannot be opened",
       {"", "", "download.log", "HOTFILES.BBS", "header.txt", "3"},
       true,
       kConfigReadFailedMessage,
       "/proc/sys/vm/drop_caches"},
      // A header that no open reaches, even as root: a link to itself.
      {"header that cannot be opened",
       {"", "", "download.log", "HOTFILES.BBS", "loop.txt", "3"},
       true,
       kHeaderReadFailedMessage},
  };
}

void PrepareOutcome(const TempDir& dir, const OutcomeCase& c) {
  WriteFileBytes(dir.File("run.cfg"), ConfigBytes(c.config, true));
  if (c.withLog) {
    WriteFileBytes(dir.File("download.log"), kOneDownload);
    WriteFileBytes(dir.File("iso.log"),
                   "JOHN,10:00,1994-12-20,(D),GAME.ZIP,100,200\r\n"
                   "JOHN,10:00,1994-12-21,(D),GAME.ZIP,100,200\r\n");
    WriteFileBytes(dir.File("empty.log"), "");
    WriteFileBytes(dir.File("mixed.log"),
                   kOneDownload + kOneDownload +
                       "JOHN,10:00,09-22-94 08:00,(D),DEMO.ZIP,100,200\r\n"
                       "JOHN,10:00,12-21-94,(D),GAME.ZIP,100,200\r\n"
                       "JOHN,10:00,09-21-94,(D),OLD.ZIP,100,200\r\n"
                       "JOHN,10:00,09/21/1994 23:59,(D),OLD.ZIP,100,200\r\n"
                       "JOHN,10:00,11-31-94,(D),BAD.ZIP,100,200\r\n");
  }
  ASSERT_EQ(0, symlink("loop.txt", dir.File("loop.txt").c_str()));
}

TEST(Outcome, ProgramEndsWithItsExitCodeAndLeavesNoWorkFile) {
  for (const OutcomeCase& c : OutcomeCases()) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    PrepareOutcome(dir, c);
    const testing::OutcomeLine expected = testing::OutcomeOf(c.label);
    const testing::ProgramResult run =
        RunVorlix(dir.path(), {c.argument}, "1994-12-21");
    EXPECT_EQ(expected.code, run.exitCode) << run.output;
    EXPECT_EQ("", run.standardOutput) << "nothing is drawn without a terminal";
    EXPECT_EQ(testing::WithFolder(std::string(expected.line), dir.path()),
              run.standardError);
    EXPECT_FALSE(PathExists(dir.File(kWorkFile)));
    EXPECT_FALSE(PathExists(dir.File("nodir")));
    EXPECT_EQ(expected.code == ExitSuccess,
              PathExists(dir.File("HOTFILES.BBS")));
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
    EXPECT_EQ(testing::OutcomeOf(c.label).code, outcome.code);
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
