// Both programs started with a standard stream that fails (2>/dev/full)
// or is closed (2>&-, >&-, <&-): each ends in a few seconds with the exit
// code of the same run made as usual, says on standard error what it says
// as usual when that is still open, and writes nothing meant for a stream
// into a file of the run. vorlix --check is held to the same.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <time.h>

#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "driver/run_screen.h"
#include "run_util.h"
#include "settings/outcome.h"

namespace vorlix {
namespace {

// Returns the diagnostic `text` of a run in `folder` today: "{here}" is the
// folder, "{cutoff}" the first day of a 90-day window as MM-DD-YYYY.
std::string Expected(std::string text, const std::string& folder) {
  const time_t start = time(nullptr) - time_t{90} * 24 * 60 * 60;
  tm day = {};
  localtime_r(&start, &day);
  char cutoff[16];
  strftime(cutoff, sizeof cutoff, "%m-%d-%Y", &day);
  const size_t at = text.find("{cutoff}");
  if (at != std::string::npos) {
    text.replace(at, 8, cutoff);
  }
  return testing::WithFolder(text, folder);
}

using testing::FileState;
using testing::kAddressSanitizer;
using testing::ProgramResult;
using testing::ReadFileBytes;
using testing::SameState;
using testing::StateOf;
using testing::TempDir;
using testing::WriteFileBytes;

using namespace std::string_literals;

// A run that takes longer than this is taken to hang and is killed.
constexpr int kSecondsAllowed = 10;

// How the shell starts the program: its redirection, and whether standard
// output and standard error still reach the test's files behind it.
struct Streams {
  const char* redirection;
  bool outputSeen;
  bool errorSeen;
};
constexpr Streams kStreams[] = {
    {"", true, true},  // as usual: what the others are held against
    {"2>/dev/full", true, false},
    {"2>&-", true, false},
    {">&-", false, true},
    {"<&-", true, true},
    {">&- 2>&-", false, false},
    {"<&- >&- 2>&-", false, false},
    {"<&- 2>/dev/full", true, false},
};

// Runs `command` in `dir` through a shell that applies `redirection`,
// killing it after kSecondsAllowed.
ProgramResult RunWith(const std::string& dir, std::string_view redirection,
                      const std::vector<std::string>& command,
                      long addressSpaceLimit = -1) {
  std::vector<std::string> argv = {
      "sh", "-c", "exec \"$0\" \"$@\" " + std::string(redirection)};
  argv.insert(argv.end(), command.begin(), command.end());
  testing::StartOptions options;
  options.addressSpaceLimit = addressSpaceLimit;
  testing::RunningProgram program =
      testing::StartProgramFile(dir, argv, options);
  return testing::WaitForProgram(program, kSecondsAllowed);
}

// Returns the names in the folder `dir`.
std::set<std::string> NamesIn(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// A download of today, which every window holds.
std::string DownloadOfToday() {
  return "USER,10:00," + testing::TodayInLog() + ",(D),GAME.ZIP,100,200\r\n";
}

const std::string kPrevious = "@X0Clast week's bulletin\r\n";
const std::string kHeader = "@X0FThe hottest files of the board\r\n";

// A run of vorlix in a folder with run.cfg, download.log, header.txt, the
// previous bulletin HOTFILES.BBS and the folder work/ for the work file.
struct RunCase {
  const char* label;
  std::string log;       // line 3
  std::string bulletin;  // line 4
  std::string header;    // line 5
  std::string work;      // line 7
  std::string logBytes;
  std::vector<std::string> args;
  ExitCode code;
  std::string standardError;  // as usual
  bool usage;                 // standard output holds the usage text
};

TEST(StandardStreams, VorlixEndsWithItsCodeAndKeepsItsFilesClean) {
  const std::string log = "download.log";
  const std::string header = "header.txt";
  const std::string bulletin = "HOTFILES.BBS";
  const std::string work = "work/";
  const std::vector<std::string> config = {"run.cfg"};
  const RunCase kCases[] = {
      {"a run that succeeds",
       log,
       bulletin,
       header,
       work,
       DownloadOfToday(),
       config,
       ExitSuccess,
       "",
       false},
      {"no log path",
       "",
       bulletin,
       header,
       work,
       DownloadOfToday(),
       config,
       ExitNoDownloadPath,
       "vorlix: ERROR - DOWNLOAD.TXT path not specified.\n",
       false},
      {"no header path",
       log,
       bulletin,
       "",
       work,
       DownloadOfToday(),
       config,
       ExitNoHeaderPath,
       "vorlix: ERROR - HEADER FILE path not specified.\n",
       false},
      {"nothing in the window",
       log,
       bulletin,
       header,
       work,
       "USER,10:00,01-01-90,(D),OLD.ZIP,100,200\r\n",
       config,
       ExitNoFilesFound,
       "vorlix: ERROR - No files found in date range. (download.log: 1 "
       "download entry, none within the 90-day window; 1 dated before "
       "{cutoff})\n",
       false},
      {"a bulletin that cannot be written",
       log,
       "/dev/full",
       header,
       work,
       DownloadOfToday(),
       config,
       ExitWriteFailed,
       "vorlix: ERROR - BULLETIN file could not be written. "
       "(/dev/full: No space left on device)\n",
       false},
      {"a work file that cannot be made",
       log,
       bulletin,
       header,
       "missing/",
       DownloadOfToday(),
       config,
       ExitWriteFailed,
       "vorlix: ERROR - TEMP file could not be written. "
       "(missing/TMPHOT$$.$$$ in {here}: No such file or directory)\n",
       false},
      {"a missing log",
       "absent.log",
       bulletin,
       header,
       work,
       DownloadOfToday(),
       config,
       ExitCannotRead,
       "vorlix: ERROR - DOWNLOAD.TXT file could not be read. "
       "(absent.log in {here}: No such file or directory)\n",
       false},
      {"a missing configuration",
       log,
       bulletin,
       header,
       work,
       DownloadOfToday(),
       {"missing.cfg"},
       ExitCannotRead,
       "vorlix: missing.cfg in {here}: No such file or directory\n",
       true},
      {"a configuration named by a wildcard",
       log,
       bulletin,
       header,
       work,
       DownloadOfToday(),
       {"*.cfg"},  // a path, not a pattern: no such file, as above
       ExitCannotRead,
       "vorlix: *.cfg in {here}: No such file or directory\n",
       true},
  };
  std::string madeBulletin;  // what the run that succeeds writes as usual
  for (const RunCase& c : kCases) {
    // The same run, then its check, which reports on standard output
    // alone and writes nothing.
    for (const bool check : {false, true}) {
      for (const Streams& streams : kStreams) {
        SCOPED_TRACE(std::string(c.label) + (check ? ", --check" : "") + ", [" +
                     streams.redirection + "]");
        TempDir dir;
        WriteFileBytes(
            dir.File("run.cfg"),
            testing::ConfigBytes(c.log, c.bulletin, c.header, c.work));
        WriteFileBytes(dir.File(log), c.logBytes);
        WriteFileBytes(dir.File(header), kHeader);
        WriteFileBytes(dir.File(bulletin), kPrevious);
        ASSERT_EQ(0, mkdir(dir.File(work).c_str(), 0755));
        const FileState configBefore = StateOf(dir.File("run.cfg"));
        const FileState logBefore = StateOf(dir.File(log));
        const FileState headerBefore = StateOf(dir.File(header));

        std::vector<std::string> args = c.args;
        if (check) {
          args.insert(args.begin(), "--check");
        }
        const ProgramResult run = RunWith(
            dir.path(), streams.redirection, testing::ProgramWith(args));

        ASSERT_FALSE(run.timedOut)
            << "hung, killed after " << kSecondsAllowed << " s";
        EXPECT_EQ(0, run.signal);
        // Root's check finds /dev/full writable: only writing shows it
        // full. Another user's finds /dev, its folder, not writable.
        const ExitCode code =
            check && c.bulletin == "/dev/full" && geteuid() == 0 ? ExitSuccess
                                                                 : c.code;
        // A report or a usage text that cannot reach a closed standard
        // output says so; the report then ends with exit code 4, and the
        // usage text of a missing configuration keeps its 5.
        const bool outputLost = !streams.outputSeen && (check || c.usage);
        const std::string lostLine =
            outputLost && streams.errorSeen
                ? "vorlix: standard output: Bad file descriptor\n"
                : "";
        EXPECT_EQ(outputLost && check ? ExitWriteFailed : code, run.exitCode)
            << run.output;
        if (check) {
          const std::string outcome =
              "\na run would end with exit code " + std::to_string(code) + ":";
          EXPECT_EQ(streams.outputSeen,
                    run.standardOutput.find(outcome) != std::string::npos)
              << run.standardOutput;
          EXPECT_EQ(lostLine, run.standardError);
        } else {
          EXPECT_EQ(
              streams.errorSeen
                  ? Expected(c.standardError, dir.path()) + lostLine
                  : "",
              run.standardError);
          EXPECT_EQ(streams.outputSeen && c.usage ? UsageText() : "",
                    run.standardOutput);
        }
        const std::string made = ReadFileBytes(dir.File(bulletin));
        if (c.code == ExitSuccess && !check) {
          EXPECT_TRUE(made.starts_with(kHeader)) << made;
          EXPECT_NE(std::string::npos, made.find("GAME.ZIP")) << made;
          if (madeBulletin.empty()) {
            madeBulletin = made;
          }
          EXPECT_TRUE(testing::BytesEqual(madeBulletin, made));
        } else {
          EXPECT_EQ(kPrevious, made);
        }
        EXPECT_TRUE(SameState(configBefore, StateOf(dir.File("run.cfg"))));
        EXPECT_TRUE(SameState(logBefore, StateOf(dir.File(log))));
        EXPECT_TRUE(SameState(headerBefore, StateOf(dir.File(header))));
        EXPECT_EQ(std::set<std::string>{}, NamesIn(dir.File(work)));
        const std::set<std::string> kNames = {
            "run.cfg", log, header, bulletin, "work"};
        EXPECT_EQ(kNames, NamesIn(dir.path()));
      }
    }
  }
}

// The usage text, the help, the title line and the check's report, each
// into a full disk and into a pipe whose reader has gone: exit code 4 and
// the system's reason on standard error, never a silent 0 or a death by
// SIGPIPE. A usage text shown for a fault keeps the fault's code.
TEST(StandardStreams, TextsThatCannotBeWrittenEndWithExitCodeFour) {
  struct Case {
    const char* label;
    std::vector<std::string> args;
    const char* errorBefore;  // the line that comes first, if any
    ExitCode code;
  };
  const Case kCases[] = {
      {"the usage text", {}, "", ExitWriteFailed},
      {"the help", {"--help"}, "", ExitWriteFailed},
      {"the title line", {"--version"}, "", ExitWriteFailed},
      {"the check's report", {"--check", "run.cfg"}, "", ExitWriteFailed},
      {"the check's JSON",
       {"--check", "--json", "run.cfg"},
       "",
       ExitWriteFailed},
      {"the check of a missing configuration",
       {"--check", "missing.cfg"},
       "",
       ExitWriteFailed},
      // The fault's code stands; the lost text is told after its line.
      {"the usage text of a missing configuration",
       {"missing.cfg"},
       "vorlix: missing.cfg in {here}: No such file or directory\n",
       ExitCannotRead},
      {"the usage text of an unknown option",
       {"-V"},
       "vorlix: -V: unknown option\n",
       ExitCannotRead},
  };
  struct Sink {
    const char* label;
    std::string reason;
  };
  const Sink kSinks[] = {
      {"/dev/full", "No space left on device"},
      {"a closed pipe", "Broken pipe"},
  };
  TempDir dir;
  WriteFileBytes(dir.File("run.cfg"),
                 testing::ConfigBytes("download.log", "HOTFILES.BBS", "", ""));
  WriteFileBytes(dir.File("download.log"), DownloadOfToday());
  for (const Case& c : kCases) {
    for (const Sink& sink : kSinks) {
      SCOPED_TRACE(std::string(c.label) + " into " + sink.label);
      int output = -1;
      if (sink.label[0] == '/') {
        output = open(sink.label, O_WRONLY | O_CLOEXEC);
      } else {
        int ends[2];
        ASSERT_EQ(0, pipe2(ends, O_CLOEXEC));
        close(ends[0]);  // no reader
        output = ends[1];
      }
      ASSERT_GE(output, 0) << sink.label;
      testing::StartOptions options;
      options.standardOutput = output;
      testing::RunningProgram program = testing::StartProgramFile(
          dir.path(), testing::ProgramWith(c.args), options);
      close(output);
      const ProgramResult run =
          testing::WaitForProgram(program, kSecondsAllowed);
      ASSERT_FALSE(run.timedOut);
      EXPECT_EQ(0, run.signal);
      EXPECT_EQ(c.code, run.exitCode);
      EXPECT_EQ(Expected(c.errorBefore, dir.path()) +
                    "vorlix: standard output: " + sink.reason + "\n",
                run.standardError);
    }
  }
  EXPECT_EQ(std::set<std::string>({"run.cfg", "download.log"}),
            NamesIn(dir.path()));
}

// The writer of a failed allocation's line, called from the new-handler,
// has a loop of its own: with less and less address space a run with
// standard error on a full disk or closed still ends with 0 or 4 (or is
// not loaded at all), and never hangs.
TEST(StandardStreams, FailedAllocationEndsWithAFailingStandardError) {
  if (kAddressSanitizer) {
    GTEST_SKIP() << "the sanitizers reserve more address space than any limit";
  }
  if (!std::string_view(VORLIX_EMULATOR).empty()) {
    GTEST_SKIP() << "under an emulator the address space is the emulator's";
  }
  TempDir dir;
  WriteFileBytes(
      dir.File("run.cfg"),
      testing::ConfigBytes("download.log", "HOTFILES.BBS", "header.txt"));
  WriteFileBytes(dir.File("download.log"), DownloadOfToday());
  WriteFileBytes(dir.File("header.txt"), kHeader);
  for (const char* redirection : {"2>/dev/full", "2>&-"}) {
    int ranOutOfMemory = 0;
    for (long limit = 4 << 20; limit <= 12 << 20; limit += 256 << 10) {
      SCOPED_TRACE(std::string(redirection) + ", limit " +
                   std::to_string(limit));
      WriteFileBytes(dir.File("HOTFILES.BBS"), kPrevious);
      const ProgramResult run = RunWith(
          dir.path(), redirection, testing::ProgramWith({"run.cfg"}), limit);
      ASSERT_FALSE(run.timedOut)
          << "hung, killed after " << kSecondsAllowed << " s";
      EXPECT_EQ(0, run.signal);
      if (run.exitCode == ExitWriteFailed) {
        ++ranOutOfMemory;
        EXPECT_EQ(kPrevious, ReadFileBytes(dir.File("HOTFILES.BBS")));
      } else if (run.exitCode != ExitSuccess) {
        EXPECT_EQ(127, run.exitCode) << "not loaded, or " << run.output;
      }
      EXPECT_EQ("", run.standardError);
      const std::set<std::string> kNames = {
          "run.cfg", "download.log", "header.txt", "HOTFILES.BBS"};
      EXPECT_EQ(kNames, NamesIn(dir.path()));
    }
    EXPECT_GT(ranOutOfMemory, 0)
        << redirection << ": no limit made an allocation fail";
  }
}

// A run of vorlix-view in a folder with the bulletin bulletin.bbs.
struct ViewCase {
  const char* label;
  std::vector<std::string> args;
  int code;
  std::string standardOutput;
  std::string standardError;
};

TEST(StandardStreams, ViewerEndsWithItsCodeAndLeavesTheBulletin) {
  const std::string kGoldenDir = std::string(VORLIX_TEST_DIR) + "/golden/";
  const std::string bulletin = ReadFileBytes(kGoldenDir + "worked_example.txt");
  const std::string plain =
      ReadFileBytes(kGoldenDir + "worked_example_view.txt");
  const ViewCase kCases[] = {
      {"a bulletin shown", {"--plain", "bulletin.bbs"}, 0, plain, ""},
      {"no bulletin given",
       {"--plain"},
       1,
       "",
       "vorlix-view: no bulletin given (try --help)\n"},
      {"an unknown option",
       {"--bold", "bulletin.bbs"},
       1,
       "",
       "vorlix-view: unknown option --bold (try --help)\n"},
      {"a missing bulletin",
       {"absent.bbs"},
       1,
       "",
       "vorlix-view: cannot read absent.bbs: no such file\n"},
  };
  // With standard output closed there is nothing to show the bulletin on:
  // the run says so, as for any output that cannot be written.
  const std::string kOutputClosed =
      "vorlix-view: cannot write to standard output: Bad file descriptor\n";
  for (const ViewCase& c : kCases) {
    for (const Streams& streams : kStreams) {
      SCOPED_TRACE(std::string(c.label) + ", [" + streams.redirection + "]");
      TempDir dir;
      WriteFileBytes(dir.File("bulletin.bbs"), bulletin);
      const FileState before = StateOf(dir.File("bulletin.bbs"));
      std::vector<std::string> command =
          testing::BuiltProgram(VORLIX_VIEW_BINARY);
      command.insert(command.end(), c.args.begin(), c.args.end());

      const ProgramResult run =
          RunWith(dir.path(), streams.redirection, command);

      ASSERT_FALSE(run.timedOut)
          << "hung, killed after " << kSecondsAllowed << " s";
      EXPECT_EQ(0, run.signal);
      const bool shows = c.code == 0 && streams.outputSeen;
      const bool cannotShow = c.code == 0 && !streams.outputSeen;
      EXPECT_EQ(cannotShow ? 1 : c.code, run.exitCode) << run.output;
      EXPECT_EQ(shows ? c.standardOutput : "", run.standardOutput);
      const std::string error =
          cannotShow ? kOutputClosed : Expected(c.standardError, dir.path());
      EXPECT_EQ(streams.errorSeen ? error : "", run.standardError);
      EXPECT_TRUE(SameState(before, StateOf(dir.File("bulletin.bbs"))));
      EXPECT_EQ(std::set<std::string>{"bulletin.bbs"}, NamesIn(dir.path()));
    }
  }
}

}  // namespace
}  // namespace vorlix
