// Whole runs of the real program that show that a run reads and writes only
// what its plan opened: line 3's pattern expanded once, each file opened
// once and read through that descriptor, a match added after the listing
// never read, a pattern that matches the bulletin refused, and the limit of
// open files raised and told.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "run_util.h"
#include "settings/outcome.h"

namespace vorlix {
namespace {

using testing::BytesEqual;
using testing::ConfigBytes;
using testing::ProgramResult;
using testing::ReadFileBytes;
using testing::RunVorlix;
using testing::TempDir;
using testing::WriteFileBytes;

using namespace std::string_literals;

constexpr const char* kRunDate = "1994-12-21";

// Returns `count` download lines of `name` dated `date` (MM-DD-YY).
std::string Entries(const std::string& name, int count,
                    const std::string& date = "12-20-94") {
  std::string lines;
  for (int k = 0; k < count; ++k) {
    lines += "USER," + std::to_string(10 + k % 10) + ":00," + date +
             ",(D)," + name + ",100,200\r\n";
  }
  return lines;
}

// Runs the program in `cwd` with `args` and the date fixed to `date` (none
// when empty) as `options` start it, at most two minutes.
ProgramResult RunWith(const std::string& cwd,
                      const std::vector<std::string>& args,
                      const std::string& date,
                      const testing::StartOptions& options) {
  testing::RunningProgram program = testing::StartProgramFile(
      cwd, testing::VorlixCommand(args, date), options);
  return testing::WaitForProgram(program, 120);
}

// A match of the pattern that another user adds to the sticky folder as
// soon as the run has opened it to list it (an inotify watch sees the
// open), while root runs a configuration of root's on that pattern 300
// times: the added file of nobody's, or nobody's link to a root-only log,
// never reaches a bulletin. A run either lists the folder without it and
// reads root's log alone, or lists it and refuses the entry of another
// user.
TEST(PlanFiles, AMatchAddedAfterTheListingIsNeverRead) {
  testing::BoardAccount board;
  const std::string missing = testing::FindBoardAccount(board);
  if (!missing.empty()) {
    GTEST_SKIP() << missing;
  }
  const uid_t nobody = board.uid;
  const gid_t nogroup = board.gid;
  TempDir dir;
  ASSERT_EQ(0, chmod(dir.path().c_str(), 0755));
  const std::string today = testing::TodayInLog();
  const std::string spool = dir.File("spool");
  ASSERT_EQ(0, mkdir(spool.c_str(), 0700));
  ASSERT_EQ(0, chmod(spool.c_str(), 01777));
  WriteFileBytes(spool + "/dl.log", Entries("ROOTS.ZIP", 3, today));
  ASSERT_EQ(0, mkdir(dir.File("secret").c_str(), 0700));
  const std::string secret = dir.File("secret/private.log");
  WriteFileBytes(secret, Entries("SECRET.ZIP", 50, today));
  ASSERT_EQ(0, chmod(secret.c_str(), 0600));
  WriteFileBytes(dir.File("head"), "Hot files\r\n");
  WriteFileBytes(dir.File("run.cfg"),
                 ConfigBytes(spool + "/dl.log*", "HOT.BBS", "head"));
  const ProgramResult first = RunVorlix(dir.path(), {"run.cfg"}, "");
  ASSERT_EQ(ExitSuccess, first.exitCode) << first.output;
  const std::string expected = ReadFileBytes(dir.File("HOT.BBS"));
  ASSERT_NE(std::string::npos, expected.find("ROOTS.ZIP"));
  const std::string added = spool + "/dl.log.x";
  const std::string refusal = "vorlix: ERROR - DOWNLOAD.TXT file could not "
                              "be read. (" + spool + ": writable by another "
                              "user; give the configuration to the board's "
                              "account or make the folder root's)\n";
  int addedInTime = 0;
  int refused = 0;
  constexpr int kRuns = 300;
  for (int run = 0; run < kRuns; ++run) {
    const bool link = run % 2 == 1;
    SCOPED_TRACE((link ? "a link, run "s : "a file, run "s) +
                 std::to_string(run));
    int ready[2];
    ASSERT_EQ(0, pipe2(ready, O_CLOEXEC));
    const pid_t helper = fork();
    ASSERT_GE(helper, 0);
    if (helper == 0) {
      const int watch = inotify_init1(IN_CLOEXEC);
      if (watch < 0 || inotify_add_watch(watch, spool.c_str(), IN_OPEN) < 0 ||
          setgroups(0, nullptr) != 0 || setgid(nogroup) != 0 ||
          setuid(nobody) != 0) {
        _exit(2);
      }
      (void)!write(ready[1], "r", 1);
      char events[4096];
      if (read(watch, events, sizeof events) <= 0) {
        _exit(3);
      }
      if (link) {
        _exit(symlink(secret.c_str(), added.c_str()) == 0 ? 0 : 4);
      }
      const int fd = open(added.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
      const std::string forged = Entries("FAKE-WINNER", 500, today);
      _exit(fd >= 0 && write(fd, forged.data(), forged.size()) ==
                           static_cast<ssize_t>(forged.size())
                ? 0
                : 5);
    }
    close(ready[1]);
    char byte = 0;
    ASSERT_EQ(1, read(ready[0], &byte, 1)) << "the helper did not start";
    close(ready[0]);
    const ProgramResult result = RunVorlix(dir.path(), {"run.cfg"}, "");
    kill(helper, SIGKILL);  // one that saw no open of the folder still waits
    int status = 0;
    ASSERT_EQ(helper, waitpid(helper, &status, 0));
    const bool madeIt = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    addedInTime += madeIt ? 1 : 0;
    const std::string bulletin = ReadFileBytes(dir.File("HOT.BBS"));
    EXPECT_EQ(std::string::npos, bulletin.find("FAKE-WINNER"));
    EXPECT_EQ(std::string::npos, bulletin.find("SECRET"));
    if (result.exitCode == ExitSuccess) {
      EXPECT_TRUE(BytesEqual(expected, bulletin));
    } else {
      EXPECT_EQ(ExitCannotRead, result.exitCode) << result.output;
      EXPECT_EQ(refusal, result.standardError);
      ++refused;
    }
    unlink(added.c_str());
    if (::testing::Test::HasFailure()) {
      break;
    }
  }
  // The attack took place: the other user's match came while runs were
  // under way, most of the time after the listing.
  EXPECT_GT(addedInTime, kRuns / 2) << refused << " runs refused it";
  EXPECT_EQ(Entries("SECRET.ZIP", 50, today), ReadFileBytes(secret));
}

// The run opens every file of its log at once, so a long rotation needs
// more descriptors than the usual soft limit: it raises that limit to the
// hard one. A pattern of more files than the hard limit leaves room for
// ends with exit code 5 naming both numbers, and that many files do go
// through.
class DescriptorLimitTest : public ::testing::Test {
 protected:
  // Makes `count` parts of one entry each in the folder `name`, the k-th
  // part holding a download of F<k % 37>.ZIP, and returns what they hold
  // joined in their order.
  std::string MakeParts(const std::string& name, int count) {
    const std::string folder = dir_.File(name);
    EXPECT_EQ(0, mkdir(folder.c_str(), 0755));
    std::string joined;
    for (int k = 0; k < count; ++k) {
      // Appended piece by piece: g++ 12 at -O3 warns, falsely, that a
      // joined temporary may copy overlapping bytes.
      std::string part = folder;
      part.append("/dl.");
      part.append(std::to_string(100000 + k).substr(1));
      std::string download = "F";
      download.append(std::to_string(k % 37));
      download.append(".ZIP");
      const std::string text = Entries(download, 1);
      WriteFileBytes(part, text);
      joined += text;
    }
    return joined;
  }

  // Runs a configuration whose line 3 is `line3`.
  ProgramResult Run(const std::string& line3,
                    const testing::StartOptions& options) {
    WriteFileBytes(dir_.File("run.cfg"), ConfigBytes(line3, "HOT.BBS", "head"));
    std::remove(dir_.File("HOT.BBS").c_str());
    return RunWith(dir_.path(), {"run.cfg"}, kRunDate, options);
  }

  void SetUp() override { WriteFileBytes(dir_.File("head"), "Hot\r\n"); }

  TempDir dir_;
};

TEST_F(DescriptorLimitTest, ALongRotationRaisesTheSoftLimit) {
  rlimit limit{};
  ASSERT_EQ(0, getrlimit(RLIMIT_NOFILE, &limit));
  if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < 1200) {
    GTEST_SKIP() << "needs a hard limit of open files above 1,200, not "
                 << limit.rlim_max;
  }
  const std::string joined = MakeParts("parts", 1100);
  WriteFileBytes(dir_.File("joined.log"), joined);
  const ProgramResult whole = Run("joined.log", {});
  ASSERT_EQ(ExitSuccess, whole.exitCode) << whole.output;
  const std::string expected = ReadFileBytes(dir_.File("HOT.BBS"));
  testing::StartOptions options;
  options.fileSoftLimit = 1024;
  const ProgramResult run = Run("parts/dl.*", options);
  EXPECT_EQ(ExitSuccess, run.exitCode) << run.output;
  EXPECT_EQ("", run.output);
  EXPECT_TRUE(BytesEqual(expected, ReadFileBytes(dir_.File("HOT.BBS"))));
}

TEST_F(DescriptorLimitTest, MoreFilesThanTheHardLimitEndWithTheCounts) {
  if (testing::kAddressSanitizer) {
    GTEST_SKIP() << testing::kSanitizerDescriptors;
  }
  MakeParts("many", 200);
  testing::StartOptions options;
  options.fileLimit = 64;
  const ProgramResult many = Run("many/dl.*", options);
  EXPECT_EQ(ExitCannotRead, many.exitCode) << many.output;
  const std::regex line(
      "vorlix: ERROR - DOWNLOAD\\.TXT file could not be read\\. \\(many/dl\\.\\*: "
      "200 files, more than the ([0-9]+) a run may hold open\\)\n");
  std::smatch found;
  ASSERT_TRUE(std::regex_match(many.standardError, found, line))
      << many.standardError;
  const int room = std::stoi(found[1].str());
  // The limit less the standard streams, the header, the two folders and
  // the work file at least, less what the date wrapper holds.
  EXPECT_LT(room, 64 - 3 - 4);
  EXPECT_GT(room, 30);
  EXPECT_EQ("<missing>", ReadFileBytes(dir_.File("HOT.BBS")));
  // Exactly that many files go through; one more does not.
  MakeParts("fits", room);
  const ProgramResult fits = Run("fits/dl.*", options);
  EXPECT_EQ(ExitSuccess, fits.exitCode) << fits.output;
  MakeParts("over", room + 1);
  const ProgramResult over = Run("over/dl.*", options);
  EXPECT_EQ(ExitCannotRead, over.exitCode);
  EXPECT_EQ("vorlix: ERROR - DOWNLOAD.TXT file could not be read. (over/dl.*: " +
                std::to_string(room + 1) + " files, more than the " +
                std::to_string(room) + " a run may hold open)\n",
            over.standardError);
}

// The bulletin's folder and the header are opened once by the plan: a run
// whose log comes slowly through standard input, whose bulletin folder is
// renamed and its name made a link to another folder, and whose header is
// renamed and another put in its place, once the run has begun to read,
// writes the bulletin into the folder it opened, renamed within it, with
// the header it opened, and nothing reaches the other folder.
TEST(PlanFiles, AFolderSwappedDuringTheRunTakesNothing) {
  TempDir dir;
  ASSERT_EQ(0, mkdir(dir.File("out").c_str(), 0755));
  ASSERT_EQ(0, mkdir(dir.File("elsewhere").c_str(), 0755));
  WriteFileBytes(dir.File("out/HOT.BBS"), "last week\r\n");
  WriteFileBytes(dir.File("head"), "Hot\r\n");
  WriteFileBytes(dir.File("run.cfg"), ConfigBytes("-", "out/HOT.BBS", "head"));
  int ends[2];
  ASSERT_EQ(0, pipe2(ends, O_CLOEXEC));
  const std::string first = Entries("FIRST.ZIP", 20);
  ASSERT_EQ(static_cast<ssize_t>(first.size()),
            write(ends[1], first.data(), first.size()));
  testing::StartOptions options;
  options.standardInput = ends[0];
  testing::RunningProgram program = testing::StartProgramFile(
      dir.path(), testing::VorlixCommand({"run.cfg"}, kRunDate), options);
  // The scan reads standard input only once the plan has opened every
  // file: the bytes left in the pipe tell when it has begun.
  int waiting = static_cast<int>(first.size());
  for (int tries = 0; tries < 6000 && waiting == static_cast<int>(first.size());
       ++tries) {
    ASSERT_EQ(0, ioctl(ends[0], FIONREAD, &waiting));
    usleep(1000);
  }
  ASSERT_LT(waiting, static_cast<int>(first.size())) << "the run read nothing";
  ASSERT_EQ(0, rename(dir.File("out").c_str(), dir.File("opened").c_str()));
  ASSERT_EQ(0, symlink("elsewhere", dir.File("out").c_str()));
  ASSERT_EQ(0, rename(dir.File("head").c_str(), dir.File("head.1").c_str()));
  WriteFileBytes(dir.File("head"), "FORGED\r\n");
  const std::string rest = Entries("REST.ZIP", 5);
  ASSERT_EQ(static_cast<ssize_t>(rest.size()),
            write(ends[1], rest.data(), rest.size()));
  close(ends[1]);
  const ProgramResult run = testing::WaitForProgram(program, 60);
  close(ends[0]);
  EXPECT_EQ(ExitSuccess, run.exitCode) << run.output;
  const std::string bulletin = ReadFileBytes(dir.File("opened/HOT.BBS"));
  EXPECT_TRUE(bulletin.starts_with("Hot\r\n")) << bulletin;
  EXPECT_EQ(std::string::npos, bulletin.find("FORGED")) << bulletin;
  EXPECT_NE(std::string::npos, bulletin.find("FIRST.ZIP")) << bulletin;
  EXPECT_NE(std::string::npos, bulletin.find("REST.ZIP")) << bulletin;
  std::vector<std::string> names;
  for (const char* folder : {"elsewhere", "opened"}) {
    for (const auto& entry :
         std::filesystem::directory_iterator(dir.File(folder))) {
      names.push_back(std::string(folder) + "/" +
                      entry.path().filename().string());
    }
  }
  EXPECT_EQ(std::vector<std::string>{"opened/HOT.BBS"}, names);
}

// A pattern that would match the bulletin is refused on the first night
// already, when no bulletin exists yet, and by the check.
TEST(PlanFiles, APatternThatMatchesTheBulletinIsRefusedAtTheFirstRun) {
  struct Case {
    std::string line3;
    std::string bulletin;
    bool refused;
  };
  TempDir dir;
  ASSERT_EQ(0, mkdir(dir.File("d").c_str(), 0755));
  WriteFileBytes(dir.File("d/dl.log"), Entries("GAME.ZIP", 2));
  WriteFileBytes(dir.File("head"), "Hot\r\n");
  const Case kCases[] = {
      {"d/*", "d/HOTFILES", true},
      {"./d/*", "d/HOTFILES", true},
      {"d/*", "./d//HOTFILES", true},
      {dir.File("d/*"), "d/HOTFILES", true},
      {"d/[dH]*", "d/HOTFILES", true},
      {"d/dl.log*", "d/HOTFILES", false},
      {"d/*", "d/.HOTFILES", false},  // "*" takes no hidden name
      {"d/*", "HOTFILES", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line3 + " and " + c.bulletin);
    WriteFileBytes(dir.File("run.cfg"), ConfigBytes(c.line3, c.bulletin, "head"));
    const ProgramResult check =
        RunVorlix(dir.path(), {"--check", "run.cfg"}, kRunDate);
    const ProgramResult run = RunVorlix(dir.path(), {"run.cfg"}, kRunDate);
    if (!c.refused) {
      EXPECT_EQ(ExitSuccess, run.exitCode) << run.output;
      std::remove(dir.File(c.bulletin).c_str());
      continue;
    }
    EXPECT_EQ(ExitWriteFailed, run.exitCode) << run.output;
    EXPECT_EQ("vorlix: ERROR - BULLETIN file could not be written. (" +
                  c.bulletin + ": line 3's pattern matches line 4's bulletin)\n",
              run.standardError);
    EXPECT_EQ("<missing>", ReadFileBytes(dir.File(c.bulletin)));
    EXPECT_EQ(ExitWriteFailed, check.exitCode) << check.output;
    EXPECT_NE(std::string::npos,
              check.standardOutput.find(
                  "refused: \"" + c.bulletin +
                  "\": line 3's pattern matches line 4's bulletin\n"))
        << check.standardOutput;
  }
}

// The calls of one run under strace: every file of a pattern of three is
// opened for reading once, all of them before the first read of any, the
// header once, and the bulletin's folder and line 7's folder once each; the bulletin is
// renamed into place within its folder. A run that stays root walks each
// path first with O_PATH steps, which only look: the file it reads is the
// one the walk opened.
TEST(PlanFiles, EachFileIsOpenedOnceBeforeAnyIsRead) {
  if (access("/usr/bin/strace", X_OK) != 0) {
    GTEST_SKIP() << "needs strace (tools/install_deps.sh all installs it)";
  }
  {
    const ProgramResult probe = testing::RunProgramFile(
        "/", {"/usr/bin/strace", "-o", "/dev/null", "true"});
    if (probe.exitCode != 0) {
      GTEST_SKIP() << "strace cannot trace here: " << probe.output;
    }
  }
  testing::BoardAccount board;
  const bool boardOfNobody = testing::FindBoardAccount(board).empty();
  struct Case {
    const char* label;
    bool ofNobody;  // the configuration is nobody's: the run acts as nobody
  };
  std::vector<Case> cases = {{"a configuration of the run's user", false}};
  if (boardOfNobody) {
    cases.push_back({"a board of nobody's under root", true});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    ASSERT_EQ(0, chmod(dir.path().c_str(), 0755));
    // The folders have names that no folder above the test's own has: the
    // walk's steps through a checkout under /work would count as "work".
    for (const char* folder : {"logs", "out", "scratch"}) {
      ASSERT_EQ(0, mkdir(dir.File(folder).c_str(), 0755));
      if (c.ofNobody) {
        ASSERT_EQ(0, chmod(dir.File(folder).c_str(), 0777));
      }
    }
    const std::string today = testing::TodayInLog();
    WriteFileBytes(dir.File("logs/dl.1"), Entries("ONE.ZIP", 3, today));
    WriteFileBytes(dir.File("logs/dl.2"), Entries("TWO.ZIP", 2, today));
    WriteFileBytes(dir.File("logs/dl.3"), Entries("THREE.ZIP", 1, today));
    WriteFileBytes(dir.File("head"), "Hot\r\n");
    WriteFileBytes(dir.File("run.cfg"),
                   ConfigBytes("logs/dl.*", "out/HOT.BBS", "head", "scratch/"));
    if (c.ofNobody) {
      ASSERT_EQ(0, chown(dir.File("run.cfg").c_str(), board.uid, board.gid));
    }
    // The leak checker of a sanitized build cannot work under a tracer.
    std::vector<std::string> command = {
        "/usr/bin/env", "ASAN_OPTIONS=detect_leaks=0",
        "/usr/bin/strace", "-f", "-o", dir.File("trace"), "-e",
        "trace=open,openat,openat2,read,pread64,readv,preadv,preadv2,"
        "renameat,renameat2,rename"};
    const std::vector<std::string> program =
        testing::VorlixCommand({"run.cfg"}, "");
    command.insert(command.end(), program.begin(), program.end());
    const ProgramResult run = testing::RunProgramFile(dir.path(), command);
    ASSERT_EQ(0, run.exitCode) << run.output;
    ASSERT_NE(std::string::npos,
              ReadFileBytes(dir.File("out/HOT.BBS")).find("ONE.ZIP"));

    std::istringstream trace(ReadFileBytes(dir.File("trace")));
    const std::regex open(
        R"re(^\d+\s+(open|openat|openat2)\((?:[^,]+, )?"([^"]*)", ([^)]*)\) = (\d+))re");
    const std::regex read(
        R"(^\d+\s+(read|pread64|readv|preadv|preadv2)\((\d+),)");
    const std::regex rename(R"(^\d+\s+(renameat2?|rename)\((.*)\) = 0)");
    std::map<std::string, int> opens;  // last part of a path: how often
    std::map<int, std::string> logFds;  // the logs' descriptors
    size_t lastLogOpen = 0;
    size_t firstLogRead = 0;
    std::string renamed;
    std::string lineText;
    for (size_t number = 1; std::getline(trace, lineText); ++number) {
      std::smatch match;
      if (std::regex_search(lineText, match, open)) {
        const std::string path = match[2].str();
        const bool look = match[3].str().find("O_PATH") != std::string::npos;
        std::string part = path.substr(path.rfind('/') + 1);
        part = part.empty() ? path : part;
        const bool log = part == "dl.1" || part == "dl.2" || part == "dl.3";
        if ((log || part == "head") && look) {
          continue;  // a step of a walk, which reads nothing
        }
        ++opens[part];
        if (log) {
          logFds[std::stoi(match[4].str())] = part;
          lastLogOpen = number;
        }
      } else if (std::regex_search(lineText, match, read)) {
        if (logFds.count(std::stoi(match[2].str())) != 0 &&
            firstLogRead == 0) {
          firstLogRead = number;
        }
      } else if (std::regex_search(lineText, match, rename)) {
        renamed = match[2].str();
      }
    }
    for (const char* part : {"dl.1", "dl.2", "dl.3", "head", "out", "scratch"}) {
      EXPECT_EQ(1, opens[part]) << part << " opened so often";
    }
    EXPECT_NE(0u, lastLogOpen);
    EXPECT_LT(lastLogOpen, firstLogRead)
        << "a log was read before all were open";
    // renameat(FOLDER, ".HOT.BBS.<random>.tmp", FOLDER, "HOT.BBS"): names
    // within the folder, no path.
    EXPECT_TRUE(std::regex_match(
        renamed,
        std::regex(
            R"re((\d+), "\.HOT\.BBS\.[0-9a-z]{12}\.tmp", \1, "HOT\.BBS")re")))
        << renamed;
  }
}

}  // namespace
}  // namespace vorlix
