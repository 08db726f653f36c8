// The warnings of `vorlix --check`, one fixture each, and its JSON report,
// parsed back by Python's json module and compared field by field with the
// plain-text report.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <functional>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "run_util.h"
#include "settings/outcome.h"
#include "support/compress/decompress.h"

namespace vorlix {
namespace {

using testing::Trimmed;
using testing::FindPython;

using testing::ReadFileBytes;
using testing::RunVorlix;
using testing::TempDir;
using testing::WriteFileBytes;

// The trailing slash lets the tests append a fixture's name directly. VORLIX_TEST_DIR must come
// from the build as a string literal, since a std::string is made from it here.
const std::string kDataDir = std::string(VORLIX_TEST_DIR) + "/data/";
const std::string kCompareScript =
    std::string(VORLIX_TEST_DIR) + "/check_json_compare.py";



// Returns the lines of the warnings section of a report: "warnings: none"
// or "warnings: N", then each warning, without the last line.
std::vector<std::string> WarningsOf(const std::string& report) {
  std::vector<std::string> lines;
  // The leading newline ties the match to the start of a line, and rfind takes the last such line,
  // so an earlier "warnings: " inside a line is passed over.
  const size_t begin = report.rfind("\nwarnings: ");
  if (begin == std::string::npos) {
    // A marker instead of an empty vector: the comparison with the expected lines then fails with
    // a text that tells what was wrong with the report.
    return {"<no warnings section>"};
  }
  size_t start = begin + 1;
  // A line counts when a newline ends it; text after the last newline is dropped. For "\nwarnings:
  // none\nX\n" the loop collects "warnings: none" and "X", and the pop below removes "X".
  for (size_t end; (end = report.find('\n', start)) != std::string::npos;
       start = end + 1) {
    lines.push_back(report.substr(start, end - start));
  }
  if (!lines.empty()) {
    // This relies on exactly one closing line after the section. If the report gained a second
    // one, it would show up here as a warning and each case would fail.
    lines.pop_back();  // the last line
  }
  return lines;
}

// Runs --check and --check --json on run.cfg in `dir` and compares the two
// reports with the script, which tells each difference; with `withRun`,
// also the outcome with the line on standard error of a run of run.cfg,
// made afterwards. Sets `textReport` to the text report when given.
void ExpectJsonLikeText(const TempDir& dir, const std::string& date,
                        const std::string& python, bool withRun = false,
                        std::string* textReport = nullptr) {
  const testing::ProgramResult text =
      RunVorlix(dir.path(), {"--check", "run.cfg"}, date);
  // Set before the first assertion, so the caller can still search the text report when an ASSERT
  // below leaves this function early.
  if (textReport != nullptr) {
    *textReport = text.standardOutput;
  }
  const testing::ProgramResult json =
      RunVorlix(dir.path(), {"--check", "--json", "run.cfg"}, date);
  EXPECT_EQ(text.exitCode, json.exitCode);
  EXPECT_EQ("", json.standardError);
  // An ASSERT returns from this helper alone, and the calling test goes on. It has to stand before
  // front(), which is undefined on an empty string.
  ASSERT_FALSE(json.standardOutput.empty());
  EXPECT_EQ('{', json.standardOutput.front());
  TempDir reports;
  WriteFileBytes(reports.File("text"), text.standardOutput);
  WriteFileBytes(reports.File("json"), json.standardOutput);
  std::vector<std::string> command = {
      python, kCompareScript, reports.File("text"), reports.File("json")};
  if (withRun) {
    // A run may write its bulletin into `dir`, so it comes after both checks, which must see the
    // folder as the test laid it out. Its exit code must be the one the check gave.
    const testing::ProgramResult run = RunVorlix(dir.path(), {"run.cfg"}, date);
    EXPECT_EQ(text.exitCode, run.exitCode) << run.output;
    WriteFileBytes(reports.File("diagnostic"), run.standardError);
    // The script gets either two arguments, the reports, or four: the reports, the run's standard
    // error and the folder it ran in. The order matters, as they are passed by position.
    command.push_back(reports.File("diagnostic"));
    command.push_back(dir.path());
  }
  const testing::ProgramResult compared =
      testing::RunProgramFile(reports.path(), command);
  // The script ends with 0 when the reports agree. Both reports are printed on failure because the
  // temporary folders that hold them may not outlive the test.
  EXPECT_EQ(0, compared.exitCode) << compared.output << "\n"
                                  << text.standardOutput << json.standardOutput;
}

// A configuration of lines 3 to 6 and the exclusions, "\r\n" each, and an
// end-of-file mark.
std::string Config(const std::string& log, const std::string& bulletin,
                   const std::string& header, const std::string& months,
                   const std::vector<std::string>& excludes = {}) {
  std::string config =
      "\r\n\r\n" + log + "\r\n" + bulletin + "\r\n" + header + "\r\n" + months;
  if (!excludes.empty()) {
    config += "\r\n";  // line 7, the work place, left empty
    for (const std::string& excluded : excludes) {
      config += "\r\n" + excluded;
    }
  }
  return config + "\r\n\x1A";
}

// One fixture and what the check must say about it. The label appears in failure messages,
// `config` and `log` are written byte for byte, and `warnings` is compared as a whole, so a
// missing, additional or reordered warning fails the case.
struct WarningCase {
  const char* label;
  std::string config;
  std::string log;
  ExitCode code;
  std::vector<std::string> warnings;  // the section, line by line
};

const char kLog[] =
    "A,1,12-20-94,(D),GAME.ZIP\r\n"
    "A,1,12-19-94,(D),GAME.ZIP\r\n";

// A month counts as 30 days and the day count wraps at 16 bits. 1,092 months are 32,760 days and
// fit below 32,767; 1,093 are 32,790, which becomes 32,790 - 65,536 = -32,746; 65,537 are
// 1,966,110, which leaves 30 after 30 times 65,536. Names share a cell when their first 12 bytes
// agree: three names in the cell SLACKWARE-DI give 2 merged ones, and the message quotes the first
// two in byte order, not in the order of the log.
std::vector<WarningCase> WarningCases() {
  // Each case must raise its own warning and no other. So the names N0 to N9 are all in the log,
  // or their exclusions would be reported as matching nothing, and the case that excludes GAME.ZIP
  // adds NEW.ZIP, so that an accepted entry remains. The exclusion with a NUL is built with its
  // length, as a plain literal would end at the NUL. Among the "(D)" lines, three count as
  // misplaced: in the caller's name, with a space after it in field 4, and in field 3.
  return {
      {"all is well",
       Config("log", "HOT", "head", "1"),
       kLog,
       ExitSuccess,
       {"warnings: none"}},
      {"the bulletin is the log",
       Config("log", "log", "head", "1"),
       kLog,
       ExitWriteFailed,
       {"warnings: 1",
        "  warning: the bulletin \"log\": line 4 names the same file as line "
        "3, which a run would destroy; it refuses"}},
      {"the bulletin is the header",
       Config("log", "./head", "head", "1"),
       kLog,
       ExitWriteFailed,
       {"warnings: 1",
        "  warning: the bulletin \"./head\": line 4 names the same file as "
        "line 5, which a run would destroy; it refuses"}},
      {"the bulletin is the configuration",
       Config("log", "run.cfg", "head", "1"),
       kLog,
       ExitWriteFailed,
       {"warnings: 1",
        "  warning: the bulletin \"run.cfg\": line 4 names the same file as "
        "the configuration, which a run would destroy; it refuses"}},
      // Refused before any bulletin exists: tonight's would be read tomorrow.
      {"line 3's pattern matches the bulletin",
       Config("lo*", "log.new", "head", "1"),
       kLog,
       ExitWriteFailed,
       {"warnings: 1",
        "  warning: the bulletin \"log.new\": line 3's pattern matches line "
        "4's bulletin, which a run would destroy; it refuses"}},
      {"a missing header",
       Config("log", "HOT", "nohead", "1"),
       kLog,
       ExitSuccess,
       {"warnings: 1",
        "  warning: the header \"nohead\" is missing (No such file or "
        "directory): the bulletin begins with its title"}},
      {"a header that cannot be read",
       Config("log", "HOT", "loop", "1"),
       kLog,
       ExitCannotRead,
       {"warnings: 1",
        "  warning: the header \"loop\" cannot be read (Too many levels of "
        "symbolic links): a run ends with exit code 5"}},
      {"an exclusion that is the cell of a longer name",
       Config("log", "HOT", "head", "1", {"RASPBIAN.IMG"}),
       std::string(kLog) + "A,1,12-20-94,(D),RASPBIAN.IMG.XZ\r\n",
       ExitSuccess,
       {"warnings: 1",
        "  warning: line 8 \"RASPBIAN.IMG\" excludes no entry inside the "
        "window; it is the 12-byte cell of \"RASPBIAN.IMG.XZ\", but an "
        "exclusion is compared with the whole name"}},
      {"an exclusion that matches only entries outside the window",
       Config("log", "HOT", "head", "1", {"GAME.ZIP", "OLD.ZIP"}),
       std::string(kLog) + "A,1,12-20-93,(D),OLD.ZIP\r\n"
                           "A,1,12-20-94,(D),NEW.ZIP\r\n",
       ExitSuccess,
       {"warnings: 1",
        "  warning: line 9 \"OLD.ZIP\" excludes no entry inside the window"}},
      {"two names merged into one cell",
       Config("log", "HOT", "head", "1"),
       std::string(kLog) + "A,1,12-20-94,(D),SLACKWARE-DISK2.TGZ\r\n"
                           "A,1,12-20-94,(D),SLACKWARE-DISK1.TGZ\r\n"
                           "A,1,12-20-94,(D),SLACKWARE-DISK2.TGZ\r\n",
       ExitSuccess,
       {"warnings: 1",
        "  warning: 1 distinct names fell into a 12-byte cell that another "
        "name fills, so the bulletin counts them as one; "
        "\"SLACKWARE-DISK1.TGZ\" and \"SLACKWARE-DISK2.TGZ\" both show as "
        "\"SLACKWARE-DI\""}},
      {"a name of 12 bytes and longer ones in its cell",
       Config("log", "HOT", "head", "1"),
       std::string(kLog) + "A,1,12-20-94,(D),SLACKWARE-DISK2.TGZ\r\n"
                           "A,1,12-20-94,(D),SLACKWARE-DISK1.TGZ\r\n"
                           "A,1,12-20-94,(D),SLACKWARE-DISK2.TGZ\r\n"
                           "A,1,12-20-94,(D),SLACKWARE-DI\r\n"
                           "A,1,12-20-94,(D),LONGER-NAME-ONCE.ZIP\r\n"
                           "A,1,12-20-94,(D),LONGER-NAME-ONCE.ZIP  \r\n",
       ExitSuccess,
       {"warnings: 1",
        "  warning: 2 distinct names fell into a 12-byte cell that another "
        "name fills, so the bulletin counts them as one; \"SLACKWARE-DI\" and "
        "\"SLACKWARE-DISK1.TGZ\" both show as \"SLACKWARE-DI\""}},
      {"entries after the run date",
       Config("log", "HOT", "head", "1"),
       std::string(kLog) + "A,1,12-22-94,(D),NEW.ZIP\r\n"
                           "A,1,01-01-95,(D),NEW.ZIP\r\n",
       ExitSuccess,
       {"warnings: 1",
        "  warning: 2 entries are dated after the run date 12-21-1994: is "
        "the clock right?"}},
      {"1,092 months fit",
       Config("log", "HOT", "head", "1092"),
       kLog,
       ExitSuccess,
       {"warnings: none"}},
      {"1,093 months do not",
       Config("log", "HOT", "head", "1093"),
       kLog,
       ExitSuccess,
       {"warnings: 1",
        "  warning: line 6 \"1093\" asks for 32790 days, more than a day "
        "count holds (1,092 months at most): the window is -32746 days"}},
      {"months that wrap to 1",
       Config("log", "HOT", "head", "65537"),
       kLog,
       ExitSuccess,
       {"warnings: 1",
        "  warning: line 6 \"65537\" asks for 1966110 days, more than a day "
        "count holds (1,092 months at most): the window is 30 days"}},
      {"an eleventh and a twelfth exclusion on lines 18 and 19",
       Config("log",
              "HOT",
              "head",
              "1",
              {"N0", "N1", "N2", "N3", "N4", "N5", "N6", "N7", "N8", "N9",
               "GAME.ZIP", "X12"}),
       std::string(kLog) +
           "A,1,12-20-94,(D),N0\r\nA,1,12-20-94,(D),N1\r\n"
           "A,1,12-20-94,(D),N2\r\nA,1,12-20-94,(D),N3\r\n"
           "A,1,12-20-94,(D),N4\r\nA,1,12-20-94,(D),N5\r\n"
           "A,1,12-20-94,(D),N6\r\nA,1,12-20-94,(D),N7\r\n"
           "A,1,12-20-94,(D),N8\r\nA,1,12-20-94,(D),N9\r\n",
       ExitSuccess,
       {"warnings: 1",
        "  warning: line 18 is not read: a run takes at most ten exclusions, "
        "lines 8 to 17"}},
      {"lines from 18 on of spaces and NULs alone",
       Config("log",
              "HOT",
              "head",
              "1",
              {"N0", "N1", "N2", "N3", "N4", "N5", "N6", "N7", "N8", "N9",
               "   ", std::string(" \0 ", 3)}),
       std::string(kLog) +
           "A,1,12-20-94,(D),N0\r\nA,1,12-20-94,(D),N1\r\n"
           "A,1,12-20-94,(D),N2\r\nA,1,12-20-94,(D),N3\r\n"
           "A,1,12-20-94,(D),N4\r\nA,1,12-20-94,(D),N5\r\n"
           "A,1,12-20-94,(D),N6\r\nA,1,12-20-94,(D),N7\r\n"
           "A,1,12-20-94,(D),N8\r\nA,1,12-20-94,(D),N9\r\n",
       ExitSuccess,
       {"warnings: none"}},
      {"\"(D)\" elsewhere than as field 4",
       Config("log", "HOT", "head", "1"),
       std::string(kLog) +
           "DAVE (D) SMITH,1,12-20-94,(U),UP.ZIP\r\n"
           "A,1,12-20-94,(D) ,GAME.ZIP\r\n"
           "A,1,12-20-94,(D),GAME.ZIP\r\n"
           "A,1,12-20-94,(D)\r\n"  // the last field: still field 4
           "A,1,(D)\r\n",
       ExitSuccess,
       {"warnings: 1",
        "  warning: 3 download entries hold \"(D)\" elsewhere than as field 4 "
        "(the first on line 3 of \"log\"): a run counts every line that holds "
        "it, so a caller named DAVE (D) SMITH makes his uploads and logons "
        "count"}},
      {"\"(D)\" elsewhere on a line longer than 64 bytes",
       Config("log", "HOT", "head", "1"),
       std::string(kLog) + "A," + std::string(80, 'T') +
           ",12-20-94,(U),(D).ZIP\r\n",
       ExitSuccess,
       {"warnings: 1",
        "  warning: 1 download entries hold \"(D)\" elsewhere than as field 4 "
        "(the first on line 3 of \"log\"): a run counts every line that holds "
        "it, so a caller named DAVE (D) SMITH makes his uploads and logons "
        "count"}},
      {"/dev/null as the header",
       Config("log", "HOT", "/dev/null", "1"),
       kLog,
       ExitSuccess,
       {"warnings: none"}},
      {"paths that end in a space and in a tab",
       "\r\n\r\nlog  \r\nHOT\t\r\nhead \t \r\n1\r\n\x1A",
       kLog,
       ExitSuccess,
       {"warnings: 4",
        "  warning: the header \"head \\x09\" is missing (No such file or "
        "directory): the bulletin begins with its title",
        "  warning: line 3 (download log) ends in a space or a tab; spaces at "
        "the end are removed and tabs kept, so the run uses \"log\"",
        "  warning: line 4 (bulletin) ends in a space or a tab; spaces at the "
        "end are removed and tabs kept, so the run uses \"HOT\\x09\"",
        "  warning: line 5 (header) ends in a space or a tab; spaces at the "
        "end are removed and tabs kept, so the run uses \"head \\x09\""}},
  };
}

// Each case gets a fresh folder and the fixed run date 1994-12-21, on which the windows and the
// expected texts depend. The warnings are tested even without Python; the comparison with the JSON
// report is the one part that needs it.
TEST(CheckWarnings, EachFixtureGivesItsWarningAndTheJsonReportAgrees) {
  const std::string python = FindPython();
  for (const WarningCase& c : WarningCases()) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    WriteFileBytes(dir.File("run.cfg"), c.config);
    WriteFileBytes(dir.File("log"), c.log);
    // The header exists in every case, so a warning about a missing one comes from the path in the
    // configuration, as with "nohead" or "head" followed by a space and a tab.
    WriteFileBytes(dir.File("head"), "HOT FILES\r\n");
    // A link that points to itself makes every open fail with ELOOP. Taking away the read
    // permission would not do, since root can read such a file all the same.
    ASSERT_EQ(0, symlink("loop", dir.File("loop").c_str()));
    const testing::ProgramResult check =
        RunVorlix(dir.path(), {"--check", "run.cfg"}, "1994-12-21");
    EXPECT_EQ(c.code, check.exitCode) << check.output;
    EXPECT_EQ(c.warnings, WarningsOf(check.standardOutput)) << check.output;
    if (!python.empty()) {
      ExpectJsonLikeText(dir, "1994-12-21", python);
    }
  }
  if (python.empty()) {
    // Skipping comes after the loop so that the text reports are tested first. A failure recorded
    // there still makes the test fail, not skip.
    GTEST_SKIP() << "no python3 on PATH: the JSON reports were not parsed";
  }
}

// Every fixture of the golden bulletins that holds a log: the JSON report
// says what the text report says.
TEST(CheckJson, EveryGoldenFixtureReportsAsTheText) {
  const std::string python = FindPython();
  if (python.empty()) {
    GTEST_SKIP() << "no python3 on PATH to parse the JSON report with";
  }
  std::vector<std::string> fixtures;
  // A folder that cannot be opened leaves the list empty, and the assertion on its size below
  // turns that into a failure.
  if (DIR* data = opendir(kDataDir.c_str())) {
    while (const dirent* entry = readdir(data)) {
      const std::string name = entry->d_name;
      // Both files must be there. A fixture whose log is made by its test, such as large_counts,
      // is left out here and handled after the loop.
      if (name != "." && name != ".." &&
          testing::PathExists(kDataDir + name + "/download.log") &&
          testing::PathExists(kDataDir + name + "/run.cfg")) {
        fixtures.push_back(name);
      }
    }
    closedir(data);
  }
  // A lower bound, so that a wrong data path or a renamed file cannot make the loop pass by
  // comparing nothing. Removing fixtures may require lowering it.
  ASSERT_GE(fixtures.size(), 15u);
  for (const std::string& name : fixtures) {
    SCOPED_TRACE(name);
    TempDir dir;
    // The check works on a copy, which keeps the fixture folder as it is. The fixture's own "date"
    // file gives the run date, trimmed of its line end.
    testing::CopyFolder(kDataDir + name, dir.path());
    ExpectJsonLikeText(dir, Trimmed(ReadFileBytes(dir.File("date"))), python);
  }
  // The fixture of wide counts, whose log its golden test makes: here one
  // of counts on each side of the cell's units, up to 10,000.
  SCOPED_TRACE("large_counts");
  TempDir dir;
  testing::CopyFolder(kDataDir + "large_counts", dir.path());
  std::string log;
  // The log gets 10,000 + 9,999 + 1,000 + 1 = 21,000 lines, with counts just below and at the
  // point where four digits no longer suffice.
  for (const auto& [name, count] : {std::pair{"TENK.ZIP", 10000},
                                    std::pair{"FOURNINE.ZIP", 9999},
                                    std::pair{"THOUSAND.ZIP", 1000},
                                    std::pair{"ONE.ZIP", 1}}) {
    for (int i = 0; i < count; ++i) {
      // The first two fields are empty, but their commas stay: "(D)" must be field 4, or every
      // line would raise the warning about a misplaced one.
      log += std::string(",,12-20-94,(D),") + name + "\r\n";
    }
  }
  WriteFileBytes(dir.File("download.log"), log);
  ExpectJsonLikeText(dir, Trimmed(ReadFileBytes(dir.File("date"))), python);
  const testing::ProgramResult check =
      RunVorlix(dir.path(),
                {"--check", "run.cfg"},
                Trimmed(ReadFileBytes(dir.File("date"))));
  // Comparing the two reports would not notice a mistake they share, so this form of the count is
  // also looked for directly: 10000 has five digits, and the bulletin's four characters for it are
  // " 10k".
  EXPECT_NE(std::string::npos,
            check.standardOutput.find("10000 (the bulletin shows \" 10k\")"))
      << check.standardOutput;
}

// The files of a pattern of mixed formats and its skipped matches, and
// the cause of each failure, in both reports alike; the cause is the one
// that a run's line on standard error names.
TEST(CheckJson, FilesSkippedMatchesAndTheCauseReportAsTheText) {
  const std::string python = FindPython();
  if (python.empty()) {
    GTEST_SKIP() << "no python3 on PATH to parse the JSON report with";
  }
  TempDir tools;
  WriteFileBytes(tools.File("raw"), "A,1,12-19-94,(D),OLD.ZIP\r\n");
  // With -n gzip stores neither the file's name nor its time, so the same input gives the same
  // bytes on each run. With -c the result goes to standard output, and an empty one below means
  // that gzip could not be run.
  const std::string gzip =
      testing::RunProgramFile(tools.path(), {"gzip", "-n", "-c", "raw"})
          .standardOutput;
  if (!CompressedLogsSupported()) {
    GTEST_SKIP() << kNoCompressionReason;
  }
  if (gzip.empty()) {
    GTEST_SKIP() << "no gzip to make a compressed part with";
  }
  struct Case {
    const char* label;
    std::string line3;
    ExitCode code;
    std::vector<std::string> lines;  // lines that the text report holds
  };
  const Case kCases[] = {
      {"plain, gzip and a folder",
       "board.log*",
       ExitSuccess,
       {"  file \"board.log\": plain, 1 lines read, 1 download entries, 1 "
        "accepted",
        "  file \"board.log.1.gz\": gzip, 1 lines read, 1 download entries, "
        "1 accepted",
        "  skipped \"board.log.2\": not a regular file (directory)"}},
      {"a pattern that matches only a folder",
       "board.log.2*",
       ExitCannotRead,
       {"log: could not be read (no file matches)",
        "  skipped \"board.log.2\": not a regular file (directory)"}},
      {"a part cut short",
       "cut.log*",
       ExitCannotRead,
       {"log: could not be read (\"cut.log.1.gz\": gzip: unexpected end of "
        "input)",
        // As far as the scan got: the line before the cut.
        "  file \"cut.log.1.gz\": gzip, 1 lines read, 1 download entries, 1 "
        "accepted"}},
      {"a missing log",
       "absent.log",
       ExitCannotRead,
       {"log: could not be read (No such file or directory)"}},
      {"nothing in the window",
       "old.log",
       ExitNoFilesFound,
       {"log: 1 lines read, 1 download entries, 0 accepted, 1 outside the "
        "window, 0 without a valid date, 0 excluded"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    // All files are laid out for each case, so every pattern also has neighbours that it must not
    // match: "board.log.2*" must leave board.log and board.log.1.gz alone.
    WriteFileBytes(dir.File("run.cfg"),
                   testing::ConfigBytes(c.line3, "HOT", "head"));
    WriteFileBytes(dir.File("board.log"), "A,1,12-20-94,(D),NEW.ZIP\r\n");
    WriteFileBytes(dir.File("board.log.1.gz"), gzip);
    ASSERT_EQ(0, mkdir(dir.File("board.log.2").c_str(), 0755));
    // A gzip file ends in an 8-byte trailer of checksum and length. Cutting 9 bytes takes the
    // trailer and the last byte of the compressed data, yet the one log line still comes out
    // before the error, which is why the case expects "1 lines read". The check for an empty
    // `gzip` above keeps the subtraction from wrapping.
    WriteFileBytes(dir.File("cut.log.1.gz"), gzip.substr(0, gzip.size() - 9));
    WriteFileBytes(dir.File("old.log"), "A,1,01-01-90,(D),OLD.ZIP\r\n");
    std::string text;
    // With `true` a real run follows the two checks, so its exit code and its line on standard
    // error are compared too. The text report comes back in `text` for the searches below.
    ExpectJsonLikeText(dir, "1994-12-21", python, true, &text);
    for (const std::string& line : c.lines) {
      // The newlines on both sides demand the whole line, so a line with anything added to its end
      // does not pass.
      EXPECT_NE(std::string::npos, text.find("\n" + line + "\n"))
          << line << "\n" << text;
    }
    // The ": " after the number closes it, so an expected code 1 is not found in a longer one such
    // as 12.
    EXPECT_NE(std::string::npos,
              text.find("\na run would end with exit code " +
                        std::to_string(c.code) + ": "))
        << text;
  }
}

// The reports of a check that ends before it reads the log, in both forms
// alike: a configuration that is missing or no file, and a clock that no
// run date can hold.
TEST(CheckJson, ChecksThatEndEarlyReportAsTheText) {
  const std::string python = FindPython();
  if (python.empty()) {
    GTEST_SKIP() << "no python3 on PATH to parse the JSON report with";
  }
  // `setUp` fills the empty folder, since these cases differ in what stands at run.cfg and not
  // just in its contents.
  struct Case {
    const char* label;
    std::function<void(const TempDir&)> setUp;
    std::string date;
    std::string line;  // a line that the text report holds
    bool withRun;      // the JSON's cause is compared with a run's line
  };
  const auto board = [](const TempDir& dir) {
    WriteFileBytes(dir.File("run.cfg"), Config("log", "HOT", "head", "1"));
    WriteFileBytes(dir.File("log"), kLog);
  };
  const Case kCases[] = {
      {"a missing configuration",
       [](const TempDir&) {},
       "1994-12-21",
       "no such file (No such file or directory): a run shows the usage "
       "text",
       false},
      {"a folder as the configuration",
       [](const TempDir& dir) {
         // The ASSERT leaves this lambda alone, which has to return void for it. The test goes on
         // after a failure, and the comparison then runs on a folder without the configuration.
         ASSERT_EQ(0, mkdir(dir.File("run.cfg").c_str(), 0755));
       },
       "1994-12-21",
       "no such file (Is a directory): a run shows the usage text",
       false},
      {"a clock past the last run date",
       board,
       "2066-01-01",
       "date window: none (run date 01-01-66)",
       true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    // Dates written year first compare correctly as strings. A signed 32-bit time_t ends on
    // 2038-01-19 at 03:14:07 UTC, and the limit of the 18th leaves out that partial day.
    if (sizeof(time_t) < 8 && c.date > "2038-01-18") {
      std::cout << "[  SKIPPED ] " << c.label
                << ": past the end of a 32-bit time_t\n";
      // GTEST_SKIP would return from the whole test, and cases placed after this one would not
      // run; `continue` passes over this case alone.
      continue;
    }
    TempDir dir;
    c.setUp(dir);
    std::string text;
    ExpectJsonLikeText(dir, c.date, python, c.withRun, &text);
    EXPECT_NE(std::string::npos, text.find("\n" + c.line + "\n"))
        << c.line << "\n"
        << text;
  }
}

// The comparer itself: a pair of reports that agree passes, and each
// change of the text report fails, naming the line; a line of a shape it
// does not know fails as a difference would.
TEST(CheckJsonCompare, FailsOnALineItDoesNotKnowOrThatDiffers) {
  const std::string python = FindPython();
  if (python.empty()) {
    GTEST_SKIP() << "no python3 on PATH to run the comparer with";
  }
  TempDir dir;
  // One pair of reports is made here and shared by all cases. Each case changes a copy of the text
  // report, while the JSON stays as it was.
  WriteFileBytes(dir.File("run.cfg"), Config("log", "HOT", "head", "1"));
  WriteFileBytes(dir.File("log"), kLog);
  WriteFileBytes(dir.File("head"), "HOT FILES\r\n");
  const testing::ProgramResult text =
      RunVorlix(dir.path(), {"--check", "run.cfg"}, "1994-12-21");
  const testing::ProgramResult json =
      RunVorlix(dir.path(), {"--check", "--json", "run.cfg"}, "1994-12-21");
  // The cases need two good reports to start from; without them a complaint of the comparer would
  // prove nothing about the change.
  ASSERT_EQ(ExitSuccess, text.exitCode) << text.output;
  ASSERT_EQ(ExitSuccess, json.exitCode) << json.output;
  // An empty `after` leaves the report unchanged, and an empty `named` means that the comparer
  // must accept it. `after` and `by` end in a newline, so whole lines are exchanged; to insert a
  // line, `by` repeats the one it stands next to.
  struct Case {
    const char* label;
    std::string after;  // the text report's line to change
    std::string by;     // what it becomes, itself and any lines added
    std::string named;  // what the comparer's complaint holds
  };
  const Case kCases[] = {
      {"no change", "", "", ""},
      {"an unknown line",
       "header: 1 lines\n",
       "header: 1 lines\nspill: 0 runs\n",
       "does not know: 'spill: 0 runs'"},
      {"a known line with more after it",
       "header: 1 lines\n",
       "header: 1 lines, 0 bytes\n",
       "does not know: 'header: 1 lines, 0 bytes'"},
      {"a rank before the ranks",
       "ranks:\n",
       "  1  \"GAME.ZIP\"  2\nranks:\n",
       "does not know: '  1  \"GAME.ZIP\"  2'"},
      {"a count that differs",
       "header: 1 lines\n",
       "header: 2 lines\n",
       "header lines: text 2, json 1"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    std::string changed = text.standardOutput;
    if (!c.after.empty()) {
      // The match begins at the newline before the line, which has to stay, so the replacement
      // starts one character later.
      const size_t at = changed.find("\n" + c.after);
      // If the report's wording changes, the case stops here; otherwise the comparer would be
      // given an unchanged report.
      ASSERT_NE(std::string::npos, at) << changed;
      changed.replace(at + 1, c.after.size(), c.by);
    }
    TempDir reports;
    WriteFileBytes(reports.File("text"), changed);
    WriteFileBytes(reports.File("json"), json.standardOutput);
    const testing::ProgramResult compared = testing::RunProgramFile(
        reports.path(),
        {python, kCompareScript, reports.File("text"), reports.File("json")});
    if (c.named.empty()) {
      EXPECT_EQ(0, compared.exitCode) << compared.output;
      EXPECT_EQ("", compared.standardError);
    } else {
      EXPECT_EQ(1, compared.exitCode) << compared.output;
      // The exit code alone would not do, as Python also ends with 1 on an uncaught exception. The
      // message shows that the comparer found this very difference.
      EXPECT_NE(std::string::npos, compared.standardError.find(c.named))
          << compared.standardError;
    }
  }
}

// "--check" and "--json" count wherever they stand before "--", and the
// other arguments, joined by spaces, are the configuration's path: each
// order gives the same report.
TEST(CheckJson, OptionsCountAnywhereBeforeTheEndOfTheOptions) {
  TempDir dir;
  testing::CopyFolder(kDataDir + "worked_example", dir.path());
  const std::string date = Trimmed(ReadFileBytes(dir.File("date")));
  // The same bytes under a name with a space: its report may differ from that of run.cfg in the
  // path alone, which lets the expected text be derived from the two reports made below.
  WriteFileBytes(dir.File("my board.cfg"), ReadFileBytes(dir.File("run.cfg")));
  const testing::ProgramResult text =
      RunVorlix(dir.path(), {"--check", "run.cfg"}, date);
  const testing::ProgramResult json =
      RunVorlix(dir.path(), {"--check", "--json", "run.cfg"}, date);
  ASSERT_EQ(ExitSuccess, json.exitCode) << json.output;
  ASSERT_EQ('{', json.standardOutput.front());
  // `json` picks the reference report to compare with, and `path` is put in place of run.cfg
  // there.
  struct Case {
    std::vector<std::string> args;
    bool json;
    std::string path;  // the configuration's path that the report names
  };
  // "my" and "board.cfg" as two arguments must give the same path as "my board.cfg" in one, even
  // with an option after them.
  const Case kCases[] = {
      {{"--check", "run.cfg", "--json"}, true, "run.cfg"},
      {{"--json", "--check", "run.cfg"}, true, "run.cfg"},
      {{"run.cfg", "--check"}, false, "run.cfg"},
      {{"--check", "--", "run.cfg"}, false, "run.cfg"},
      {{"--check", "--json", "--", "run.cfg"}, true, "run.cfg"},
      {{"--check", "my", "board.cfg", "--json"}, true, "my board.cfg"},
      {{"--check", "my board.cfg"}, false, "my board.cfg"},
  };
  for (const Case& c : kCases) {
    std::string label;
    for (const std::string& arg : c.args) {
      label += "[" + arg + "]";
    }
    SCOPED_TRACE(label);
    const testing::ProgramResult run = RunVorlix(dir.path(), c.args, date);
    EXPECT_EQ(ExitSuccess, run.exitCode) << run.output;
    EXPECT_EQ("", run.standardError);
    std::string expected = c.json ? json.standardOutput : text.standardOutput;
    // The report names the path as given, once or twice (the path and its
    // absolute form).
    for (size_t at; (at = expected.find("run.cfg")) != std::string::npos;) {
      // Putting "run.cfg" back in its own place would be found again by the next search, and the
      // loop would not end. The byte \x01 stands for it until all are replaced, and the loop below
      // turns it back. "my board.cfg" does not hold "run.cfg" and can go in directly. The 7 is the
      // length of "run.cfg".
      expected.replace(at, 7, c.path == "run.cfg" ? "\x01" : c.path);
    }
    for (size_t at; (at = expected.find("\x01")) != std::string::npos;) {
      expected.replace(at, 1, "run.cfg");
    }
    EXPECT_EQ(expected, run.standardOutput);
  }
  // After "--" the options are words of the path.
  const testing::ProgramResult late =
      RunVorlix(dir.path(), {"--check", "--", "run.cfg", "--json"}, date);
  // "run.cfg --json" is now one path, and no such file exists in the folder, hence the code.
  EXPECT_EQ(ExitCannotRead, late.exitCode);
  // Position 0 also shows that the report is the text one: had "--json" still counted, it would
  // begin with a brace.
  EXPECT_EQ(0u, late.standardOutput.find("check of \"run.cfg --json\""))
      << late.standardOutput;
}

// Names that are no text in any encoding reach the JSON report as the text
// report quotes them, and the report stays valid JSON.
TEST(CheckJson, NamesOfAnyBytesStayValidJson) {
  const std::string python = FindPython();
  if (python.empty()) {
    GTEST_SKIP() << "no python3 on PATH to parse the JSON report with";
  }
  TempDir dir;
  // The exclusion consists of a quote, a backslash and the byte 0xFF: two characters that JSON
  // must escape and one that is not valid UTF-8 by itself.
  WriteFileBytes(dir.File("run.cfg"),
                 Config("log", "HOT", "head", "1", {"\"\\\xFF"}));
  // The first name holds an escape sequence, invalid bytes and a quote, the second well-formed
  // UTF-8. A hex escape in C++ runs on as long as hex digits follow, so the characters after these
  // must not be 0 to 9 or A to F.
  WriteFileBytes(dir.File("log"),
                 "A,1,12-20-94,(D),\x1B[2J\xFF\xFE\"Q.ZIP\r\n"
                 "A,1,12-20-94,(D),\xC3\xA9T\xC3\xA9.ZIP\r\n");
  WriteFileBytes(dir.File("head"), "HOT FILES\r\n");
  const testing::ProgramResult json =
      RunVorlix(dir.path(), {"--check", "--json", "run.cfg"}, "1994-12-21");
  // Two levels of escapes: the four backslashes here are two in the JSON, which a parser reads as
  // one. The name thus arrives as \x1B[2J\xFF\xFE\x22Q.ZIP, the quote written as \x22, with no raw
  // byte left in it.
  EXPECT_NE(std::string::npos,
            json.standardOutput.find(
                "\"name\": \"\\\\x1B[2J\\\\xFF\\\\xFE\\\\x22Q.ZIP\""))
      << json.standardOutput;
  // The search above looks at one name as raw text; this passes the whole report through Python's
  // parser and compares the other names and the exclusion as well.
  ExpectJsonLikeText(dir, "1994-12-21", python);
}

}  // namespace
}  // namespace vorlix
