// Whole runs of the real program as root runs it from cron: on a board that
// the board's own account ("nobody") owns, where the run must act as that
// account and nothing of root's may be reached through the board's names;
// on a board of root's, where every path must be one that root alone
// controls; and the bulletin that would destroy one of the run's inputs or
// that its user may not write. The other user's actions go through setpriv.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "run_util.h"
#include "settings/outcome.h"

namespace vorlix {
namespace {

using testing::BytesEqual;
using testing::ConfigBytes;
using testing::FileState;
using testing::ProgramResult;
using testing::ReadFileBytes;
using testing::RunProgramFile;
using testing::RunVorlix;
using testing::SameState;
using testing::StateOf;
using testing::TempDir;
using testing::VorlixCommand;
using testing::WriteFileBytes;

using namespace std::string_literals;

constexpr const char* kRunDate = "1994-12-21";
const std::string kHeader = "@X0EHot files of the week\r\n\r\n";
const std::string kPrevious = "@X0Clast week's bulletin\r\n";
const std::string kLog =
    "USER,10:00,12-20-94,(D),GAME.ZIP,100,200\r\n"
    "USER,10:01,12-20-94,(D),NEWS.TXT,100,200\r\n"
    "USER,10:02,12-19-94,(D),GAME.ZIP,100,200\r\n";
// What the root-only files hold: a bulletin written there would run as
// shell lines, and none of it may reach a bulletin.
const std::string kSecret = "echo ROOT-ONLY-SECRET; id\n";
const std::string kWritableReason =
    "writable by another user; give the configuration to the board's "
    "account or make the folder root's";

// Returns the setpriv program, or "" where there is none.
std::string SetprivPath() {
  for (const char* path : {"/usr/bin/setpriv", "/bin/setpriv"}) {
    if (access(path, X_OK) == 0) {
      return path;
    }
  }
  return {};
}

// Returns `argv` behind setpriv as nobody:nogroup, with `groups` as its
// only other groups ("" for none).
std::vector<std::string> AsNobody(const std::vector<std::string>& argv,
                                  const std::string& groups = "") {
  std::vector<std::string> command = {
      SetprivPath(),
      "--reuid=nobody",
      "--regid=nogroup",
      groups.empty() ? "--clear-groups" : "--groups=" + groups,
      "--"};
  command.insert(command.end(), argv.begin(), argv.end());
  return command;
}

// Returns the status of `path`, not following a link; all zero when there
// is none.
struct stat LinkStatus(const std::string& path) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) {
    info = {};
  }
  return info;
}

// A folder of root's (mode 0755, in /tmp) that holds a board and the files
// that only root may use: "secret/root.sh" (0600, in a 0700 folder),
// "locked.sh" (root's 0644 file, which nobody may read but not write) and
// "null.dev", root's 0600 character device with the numbers of /dev/null.
class RootRunTest : public ::testing::Test {
 public:
  void SetUp() override {
    testing::BoardAccount board;
    const std::string missing = testing::FindBoardAccount(board);
    if (!missing.empty()) {
      GTEST_SKIP() << missing;
    }
    if (SetprivPath().empty()) {
      GTEST_SKIP() << "needs setpriv to act as another user";
    }
    nobody_ = board.uid;
    nogroup_ = board.gid;
    ASSERT_EQ(0, mkdir(dir_.File("secret").c_str(), 0700));
    WriteFileBytes(Secret(), kSecret);
    ASSERT_EQ(0, chmod(Secret().c_str(), 0600));
    WriteFileBytes(Locked(), kSecret);
    ASSERT_EQ(0, chmod(Locked().c_str(), 0644));
    deviceWorks_ = mknod(Device().c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;
    if (deviceWorks_) {
      // A file system mounted without devices refuses root too.
      const int fd = open(Device().c_str(), O_WRONLY | O_CLOEXEC);
      deviceWorks_ = fd >= 0;
      if (fd >= 0) {
        close(fd);
      }
    }
    board_ = dir_.File("board");
    ASSERT_EQ(0, mkdir(board_.c_str(), 0755));
  }

  std::string Secret() const { return dir_.File("secret/root.sh"); }
  std::string Locked() const { return dir_.File("locked.sh"); }
  std::string Device() const { return dir_.File("null.dev"); }
  std::string Board(std::string_view name) const {
    return board_ + "/" + std::string(name);
  }

  // Writes the board's configuration, log and header, owned by `owner`.
  void MakeBoard(uid_t owner, gid_t group,
                 std::string_view bulletin = "HOTFILES.BBS",
                 std::string_view workPrefix = "",
                 std::string_view log = "download.log",
                 std::string_view header = "header.txt") {
    WriteFileBytes(Board("run.cfg"),
                   ConfigBytes(log, bulletin, header, workPrefix));
    WriteFileBytes(Board("download.log"), kLog);
    WriteFileBytes(Board("header.txt"), kHeader);
    for (const char* name : {"", "run.cfg", "download.log", "header.txt"}) {
      ASSERT_EQ(0, chown(Board(name).c_str(), owner, group)) << name;
    }
  }

  void MakeNobodysBoard(std::string_view bulletin = "HOTFILES.BBS") {
    MakeBoard(nobody_, nogroup_, bulletin);
  }

  // Runs `command` as nobody in the board, for the other user's actions.
  void AsNobodyInBoard(const std::vector<std::string>& command) {
    const ProgramResult done = RunProgramFile(board_, AsNobody(command));
    ASSERT_EQ(0, done.exitCode) << done.output;
  }

  ProgramResult Run() { return RunVorlix(board_, {"run.cfg"}, kRunDate); }
  ProgramResult Check() {
    return RunVorlix(board_, {"--check", "run.cfg"}, kRunDate);
  }

  // The bulletin of a plain run on the same log and header.
  std::string Expected() {
    return testing::PlainBulletin(kLog, kHeader, kRunDate);
  }

  TempDir dir_;
  std::string board_;
  uid_t nobody_ = 0;
  gid_t nogroup_ = 0;
  bool deviceWorks_ = false;
};

// Root runs the job of a board that nobody owns: the run acts as nobody,
// so the bulletin it makes is nobody's, and --check says so.
TEST_F(RootRunTest, RunOfNobodysBoardActsAsNobody) {
  MakeNobodysBoard();
  const ProgramResult check = Check();
  EXPECT_EQ(ExitSuccess, check.exitCode) << check.output;
  EXPECT_NE(std::string::npos,
            check.standardOutput.find("\nacts as user nobody (uid " +
                                      std::to_string(nobody_) + ")\n"))
      << check.standardOutput;
  const ProgramResult run = Run();
  ASSERT_EQ(ExitSuccess, run.exitCode) << run.output;
  EXPECT_TRUE(BytesEqual(Expected(), ReadFileBytes(Board("HOTFILES.BBS"))));
  const struct stat made = LinkStatus(Board("HOTFILES.BBS"));
  EXPECT_EQ(nobody_, made.st_uid);
  EXPECT_EQ(nogroup_, made.st_gid);
}

// On nobody's board, a name that nobody made a link to a root-only file, or
// a configuration line that names one: the run gets the kernel's refusal
// (exit code 4 for the bulletin, 5 for the log) or goes on without a header;
// the root-only file stays as it was and nothing of it reaches a bulletin.
TEST_F(RootRunTest, NobodysLinksReachNothingOfRoots) {
  enum Target { SecretFile, LockedFile, DeviceNode };
  struct Case {
    const char* label;
    const char* linked;  // "HOTFILES.BBS", "header.txt" or "download.log"
    Target target;
    bool direct;             // line 4 names the target itself, with no link
    std::vector<int> codes;  // the exit codes that the kernel's refusal gives
  };
  const Case kCases[] = {
      {"bulletin linked to a file in a 0700 folder",
       "HOTFILES.BBS",
       SecretFile,
       false,
       {ExitWriteFailed}},
      {"bulletin linked to root's 0644 file",
       "HOTFILES.BBS",
       LockedFile,
       false,
       {ExitWriteFailed}},
      {"bulletin linked to root's device",
       "HOTFILES.BBS",
       DeviceNode,
       false,
       {ExitWriteFailed}},
      {"line 4 naming root's 0644 file",
       "HOTFILES.BBS",
       LockedFile,
       true,
       {ExitWriteFailed}},
      {"header linked to a file in a 0700 folder",
       "header.txt",
       SecretFile,
       false,
       {ExitSuccess, ExitCannotRead}},
      {"log linked to a file in a 0700 folder",
       "download.log",
       SecretFile,
       false,
       {ExitCannotRead}},
      {"log linked to root's device",
       "download.log",
       DeviceNode,
       false,
       {ExitCannotRead}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    if (c.target == DeviceNode && !deviceWorks_) {
      std::cout << "[  SKIPPED ] " << c.label
                << ": the test folder's file system takes no device nodes\n";
      continue;
    }
    std::filesystem::remove_all(board_);
    ASSERT_EQ(0, mkdir(board_.c_str(), 0755));
    const std::string target = c.target == SecretFile   ? Secret()
                               : c.target == LockedFile ? Locked()
                                                        : Device();
    MakeNobodysBoard(c.direct ? target : "HOTFILES.BBS");
    if (!c.direct) {
      std::filesystem::remove(Board(c.linked));
      AsNobodyInBoard({"ln", "-s", target, c.linked});
    }
    const FileState secretBefore = StateOf(Secret());
    const FileState lockedBefore = StateOf(Locked());
    const struct stat deviceBefore = LinkStatus(Device());
    for (const bool check : {true, false}) {
      const ProgramResult run = check ? Check() : Run();
      EXPECT_NE(c.codes.end(),
                std::find(c.codes.begin(), c.codes.end(), run.exitCode))
          << (check ? "check: " : "run: ") << run.exitCode << " " << run.output;
      EXPECT_EQ(std::string::npos, run.output.find("ROOT-ONLY"));
    }
    EXPECT_TRUE(SameState(secretBefore, StateOf(Secret())));
    EXPECT_TRUE(SameState(lockedBefore, StateOf(Locked())));
    const struct stat deviceAfter = LinkStatus(Device());
    EXPECT_EQ(deviceBefore.st_mode, deviceAfter.st_mode);
    EXPECT_EQ(deviceBefore.st_rdev, deviceAfter.st_rdev);
    for (const auto& entry : std::filesystem::directory_iterator(board_)) {
      if (entry.is_symlink()) {
        continue;  // the link nobody made; root reads through it here
      }
      EXPECT_EQ(std::string::npos,
                ReadFileBytes(entry.path().string()).find("ROOT-ONLY"))
          << entry.path();
    }
  }
}

// On nobody's board, line 7 names "work/", which nobody made a link to a
// folder of root's alone holding a file of the work file's name: the run,
// acting as nobody, cannot make its work file there (exit code 4), and
// root's files there stay as they were.
TEST_F(RootRunTest, NobodysLinkedWorkFolderLeavesRootsFilesAlone) {
  MakeBoard(nobody_, nogroup_, "HOTFILES.BBS", "work/");
  const std::string planted = dir_.File("secret/TMPHOT$$.$$$");
  WriteFileBytes(planted, kSecret);
  AsNobodyInBoard({"ln", "-s", dir_.File("secret"), "work"});
  const FileState secretBefore = StateOf(Secret());
  const FileState plantedBefore = StateOf(planted);
  const ProgramResult check = Check();
  EXPECT_EQ(ExitWriteFailed, check.exitCode) << check.output;
  const ProgramResult run = Run();
  EXPECT_EQ(ExitWriteFailed, run.exitCode) << run.output;
  EXPECT_TRUE(run.standardError.starts_with(
      "vorlix: ERROR - TEMP file could not be written. (work/"))
      << run.standardError;
  EXPECT_TRUE(SameState(secretBefore, StateOf(Secret())));
  EXPECT_TRUE(SameState(plantedBefore, StateOf(planted)));
  EXPECT_FALSE(testing::PathExists(Board("HOTFILES.BBS")));
}

// nobody swaps the bulletin's name and a link to root's file with
// renameat2(RENAME_EXCHANGE) as fast as it can while 500 runs repeat:
// whichever of the two a run meets, root's file is never written. On
// nobody's board the run acts as nobody; on root's board with the bulletin
// in a sticky world-writable folder, the bulletin is root's entry, which
// nobody cannot swap.
TEST_F(RootRunTest, SwappedBulletinNameNeverLeadsToRootsFile) {
  for (const bool rootsBoard : {false, true}) {
    SCOPED_TRACE(rootsBoard ? "root's board, a sticky folder"
                            : "nobody's board");
    std::filesystem::remove_all(board_);
    ASSERT_EQ(0, mkdir(board_.c_str(), 0755));
    const std::string folder = rootsBoard ? Board("shared") : board_;
    if (rootsBoard) {
      MakeBoard(0, 0, "shared/HOTFILES.BBS");
      ASSERT_EQ(0, mkdir(folder.c_str(), 0700));
      ASSERT_EQ(0, chmod(folder.c_str(), 01777));
    } else {
      MakeNobodysBoard();
    }
    // A log of today, so that the runs need no date wrapper of their own.
    const std::string today = testing::TodayInLog();
    WriteFileBytes(Board("download.log"),
                   "USER,10:00,"s + today + ",(D),GAME.ZIP,100,200\r\n");
    const std::string bulletin = folder + "/HOTFILES.BBS";
    WriteFileBytes(bulletin, kPrevious);
    if (!rootsBoard) {
      ASSERT_EQ(0, chown(bulletin.c_str(), nobody_, nogroup_));
    }
    AsNobodyInBoard({"ln", "-s", Locked(), folder + "/decoy"});
    const FileState lockedBefore = StateOf(Locked());

    testing::ChildGuard swapper;
    swapper.pid = fork();
    ASSERT_GE(swapper.pid, 0);
    if (swapper.pid == 0) {
      if (setgroups(0, nullptr) != 0 || setgid(nogroup_) != 0 ||
          setuid(nobody_) != 0) {
        _exit(2);
      }
      // A run that renames its bulletin over the link removes it, and an
      // exchange can leave two links: one regular file and one link are
      // made again each time, so that the attack goes on.
      const std::string decoy = folder + "/decoy";
      const std::string target = Locked();
      auto isLink = [](const std::string& path) {
        struct stat info;
        return lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
      };
      for (;;) {
        const bool decoyIsLink = isLink(decoy);
        const bool bulletinIsLink = isLink(bulletin);
        if (!decoyIsLink && !bulletinIsLink) {
          unlink(decoy.c_str());
          symlink(target.c_str(), decoy.c_str());
        } else if (decoyIsLink && bulletinIsLink) {
          unlink(bulletin.c_str());
          const int fd = open(
              bulletin.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
          if (fd >= 0) {
            close(fd);
          }
        }
        if (renameat2(AT_FDCWD,
                      bulletin.c_str(),
                      AT_FDCWD,
                      decoy.c_str(),
                      RENAME_EXCHANGE) != 0 &&
            errno == EINVAL) {
          _exit(3);  // the file system cannot exchange names
        }
      }
    }
    constexpr int kRuns = 500;
    int runs = 0;
    int written = 0;
    for (; runs < kRuns; ++runs) {
      const ProgramResult run =
          RunProgramFile(board_, VorlixCommand({"run.cfg"}, ""), -1);
      ASSERT_TRUE(run.exitCode == ExitSuccess ||
                  run.exitCode == ExitWriteFailed)
          << "run " << runs << ": " << run.exitCode << " " << run.output;
      written += run.exitCode == ExitSuccess ? 1 : 0;
      int status = 0;
      if (runs % 50 == 0 && swapper.Ended(status)) {
        GTEST_SKIP() << "the swapping helper ended with " << status
                     << " (no RENAME_EXCHANGE here)";
      }
    }
    EXPECT_TRUE(SameState(lockedBefore, StateOf(Locked())));
    EXPECT_EQ(kSecret, ReadFileBytes(Locked()));
    if (rootsBoard) {
      EXPECT_EQ(kRuns, written) << "nobody cannot swap root's entry away";
    }
    std::cout << "[   INFO   ] " << written << " of " << runs
              << " runs wrote the bulletin\n";
  }
}

// A board of root's: the run stays root and trusts only paths that root
// alone controls, all the way up from "/". Each refusal ends the run before
// anything is touched, naming the folder or file, and --check ends with the
// same code.
TEST_F(RootRunTest, RootsConfigurationTrustsOnlyRootsFolders) {
  struct Case {
    const char* label;
    // Sets the board up; returns nothing.
    std::function<void(RootRunTest&)> setUp;
    int code;
    std::string diagnostic;  // "" for a run that succeeds
  };
  const std::string board = board_;
  const std::string top = dir_.path();
  auto link = [](const std::string& to, const std::string& at, uid_t owner) {
    ASSERT_EQ(0, symlink(to.c_str(), at.c_str()));
    ASSERT_EQ(0, lchown(at.c_str(), owner, owner));
  };
  const std::string config = "vorlix: ERROR - CONFIG file could not be read. (";
  const std::string log =
      "vorlix: ERROR - DOWNLOAD.TXT file could not be read. (";
  const std::string header = "vorlix: ERROR - HEADER FILE could not be read. (";
  const std::string bulletin =
      "vorlix: ERROR - BULLETIN file could not be written. (";
  const std::string temp = "vorlix: ERROR - TEMP file could not be written. (";
  const std::string reason = ": " + kWritableReason + ")\n";
  const Case kCases[] = {
      {"a board of root's in a folder of root's in /tmp",
       [](RootRunTest&) {},
       ExitSuccess,
       ""},
      {"the board's folder nobody's",
       [](RootRunTest& t) {
         ASSERT_EQ(0, chown(t.board_.c_str(), t.nobody_, t.nogroup_));
       },
       ExitCannotRead,
       config + board + reason},
      {"the configuration writable by its group",
       [](RootRunTest& t) {
         ASSERT_EQ(0, chmod(t.Board("run.cfg").c_str(), 0664));
       },
       ExitCannotRead,
       config + "run.cfg: writable by its group or others; chmod go-w)\n"},
      {"the current folder under a folder nobody may write",
       [](RootRunTest& t) { ASSERT_EQ(0, chmod(t.dir_.path().c_str(), 0777)); },
       ExitCannotRead,
       config + top + reason},
      {"the log in a world-writable folder",
       [](RootRunTest& t) {
         ASSERT_EQ(0, mkdir(t.Board("logs").c_str(), 0777));
         ASSERT_EQ(0, chmod(t.Board("logs").c_str(), 0777));
         WriteFileBytes(t.Board("logs/download.log"), kLog);
         WriteFileBytes(
             t.Board("run.cfg"),
             ConfigBytes("logs/download.log", "HOTFILES.BBS", "header.txt"));
       },
       ExitCannotRead,
       log + board + "/logs" + reason},
      {"a pattern's parts in a folder of root's",
       [](RootRunTest& t) {
         ASSERT_EQ(0, mkdir(t.Board("logs").c_str(), 0755));
         WriteFileBytes(t.Board("logs/download.log"), kLog);
         WriteFileBytes(t.Board("logs/download.log.1"), kLog);
         WriteFileBytes(
             t.Board("run.cfg"),
             ConfigBytes("logs/download.log*", "HOTFILES.BBS", "header.txt"));
       },
       ExitSuccess,
       ""},
      {"a pattern's part in a world-writable folder",
       [](RootRunTest& t) {
         ASSERT_EQ(0, mkdir(t.Board("logs").c_str(), 0777));
         ASSERT_EQ(0, chmod(t.Board("logs").c_str(), 0777));
         WriteFileBytes(t.Board("download.log.1"), kLog);
         WriteFileBytes(t.Board("logs/download.log.2"), kLog);
         WriteFileBytes(
             t.Board("run.cfg"),
             ConfigBytes("*/download.log*", "HOTFILES.BBS", "header.txt"));
       },
       ExitCannotRead,
       log + board + "/logs" + reason},
      {"the log through a link of root's to a folder of root's",
       [link](RootRunTest& t) {
         ASSERT_EQ(0, mkdir(t.dir_.File("logs").c_str(), 0755));
         WriteFileBytes(t.dir_.File("logs/download.log"), kLog);
         link(t.dir_.File("logs"), t.Board("logs"), 0);
         WriteFileBytes(
             t.Board("run.cfg"),
             ConfigBytes("logs/download.log", "HOTFILES.BBS", "header.txt"));
       },
       ExitSuccess,
       ""},
      {"the log a link of nobody's in a folder of root's",
       [link](RootRunTest& t) {
         std::filesystem::rename(t.Board("download.log"), t.Board("real.log"));
         link("real.log", t.Board("download.log"), t.nobody_);
       },
       ExitCannotRead,
       log + board + "/download.log: a symbolic link of another user)\n"},
      {"the header nobody's in a sticky world-writable folder",
       [](RootRunTest& t) {
         ASSERT_EQ(0, mkdir(t.Board("shared").c_str(), 0700));
         ASSERT_EQ(0, chmod(t.Board("shared").c_str(), 01777));
         WriteFileBytes(t.Board("shared/header.txt"), kHeader);
         ASSERT_EQ(
             0,
             chown(
                 t.Board("shared/header.txt").c_str(), t.nobody_, t.nogroup_));
         WriteFileBytes(
             t.Board("run.cfg"),
             ConfigBytes("download.log", "HOTFILES.BBS", "shared/header.txt"));
       },
       ExitCannotRead,
       header + board + "/shared" + reason},
      {"the bulletin root's in a sticky world-writable folder",
       [](RootRunTest& t) {
         ASSERT_EQ(0, mkdir(t.Board("shared").c_str(), 0700));
         ASSERT_EQ(0, chmod(t.Board("shared").c_str(), 01777));
         WriteFileBytes(t.Board("shared/HOTFILES.BBS"), kPrevious);
         WriteFileBytes(
             t.Board("run.cfg"),
             ConfigBytes("download.log", "shared/HOTFILES.BBS", "header.txt"));
       },
       ExitSuccess,
       ""},
      {"the bulletin missing in a sticky world-writable folder",
       [](RootRunTest& t) {
         ASSERT_EQ(0, mkdir(t.Board("shared").c_str(), 0700));
         ASSERT_EQ(0, chmod(t.Board("shared").c_str(), 01777));
         WriteFileBytes(
             t.Board("run.cfg"),
             ConfigBytes("download.log", "shared/HOTFILES.BBS", "header.txt"));
       },
       ExitWriteFailed,
       bulletin + board + "/shared" + reason},
      {"the bulletin in nobody's folder",
       [](RootRunTest& t) {
         ASSERT_EQ(0, mkdir(t.Board("out").c_str(), 0755));
         ASSERT_EQ(0, chown(t.Board("out").c_str(), t.nobody_, t.nogroup_));
         WriteFileBytes(
             t.Board("run.cfg"),
             ConfigBytes("download.log", "out/HOTFILES.BBS", "header.txt"));
       },
       ExitWriteFailed,
       bulletin + board + "/out" + reason},
      {"the work folder sticky and world-writable, root's",
       [](RootRunTest& t) {
         ASSERT_EQ(0, mkdir(t.Board("tmp").c_str(), 0700));
         ASSERT_EQ(0, chmod(t.Board("tmp").c_str(), 01777));
         WriteFileBytes(
             t.Board("run.cfg"),
             ConfigBytes("download.log", "HOTFILES.BBS", "header.txt", "tmp/"));
       },
       ExitSuccess,
       ""},
      {"the work folder world-writable, not sticky",
       [](RootRunTest& t) {
         ASSERT_EQ(0, mkdir(t.Board("tmp").c_str(), 0700));
         ASSERT_EQ(0, chmod(t.Board("tmp").c_str(), 0777));
         WriteFileBytes(
             t.Board("run.cfg"),
             ConfigBytes("download.log", "HOTFILES.BBS", "header.txt", "tmp/"));
       },
       ExitWriteFailed,
       temp + board + "/tmp" + reason},
      {"the work folder a link of nobody's to a folder of root's",
       [link](RootRunTest& t) {
         ASSERT_EQ(0, mkdir(t.dir_.File("work").c_str(), 0755));
         link(t.dir_.File("work"), t.Board("tmp"), t.nobody_);
         WriteFileBytes(
             t.Board("run.cfg"),
             ConfigBytes("download.log", "HOTFILES.BBS", "header.txt", "tmp/"));
       },
       ExitWriteFailed,
       temp + board + "/tmp: a symbolic link of another user)\n"},
  };
  const std::string expected = Expected();
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    ASSERT_EQ(0, chmod(dir_.path().c_str(), 0755));
    std::filesystem::remove_all(board_);
    std::filesystem::remove_all(dir_.File("logs"));
    std::filesystem::remove_all(dir_.File("work"));
    ASSERT_EQ(0, mkdir(board_.c_str(), 0755));
    MakeBoard(0, 0);
    c.setUp(*this);
    std::vector<std::string> before;
    for (const auto& entry :
         std::filesystem::recursive_directory_iterator(board_)) {
      before.push_back(entry.path().string() + " " +
                       ReadFileBytes(entry.path().string()));
    }
    const ProgramResult check = Check();
    EXPECT_EQ(c.code, check.exitCode) << check.output;
    if (!c.diagnostic.empty()) {
      // "vorlix: MESSAGE (PLACE: REASON)" in the run, "refused: "PLACE":
      // REASON" in the check.
      const size_t open = c.diagnostic.find(" (");
      const size_t colon = c.diagnostic.find(": ", open);
      const std::string refusal =
          "\nrefused: \"" + c.diagnostic.substr(open + 2, colon - open - 2) +
          "\"" + c.diagnostic.substr(colon, c.diagnostic.size() - colon - 2) +
          "\n";
      EXPECT_NE(std::string::npos, check.standardOutput.find(refusal))
          << refusal << check.standardOutput;
    }
    EXPECT_NE(std::string::npos,
              check.standardOutput.find(
                  "\nacts as user root (uid 0), on paths that root alone "
                  "controls\n"))
        << check.standardOutput;
    const ProgramResult run = Run();
    EXPECT_EQ(c.code, run.exitCode) << run.output;
    EXPECT_EQ(c.diagnostic, run.standardError);
    if (c.code == ExitSuccess) {
      continue;
    }
    std::vector<std::string> after;
    for (const auto& entry :
         std::filesystem::recursive_directory_iterator(board_)) {
      after.push_back(entry.path().string() + " " +
                      ReadFileBytes(entry.path().string()));
    }
    EXPECT_EQ(before, after) << "a refused run touched the board";
  }
  ASSERT_EQ(0, chmod(dir_.path().c_str(), 0755));
}

// Lines 3 and 4, or 4 and 5, or line 4 and the configuration, naming one
// file, directly, through a link or through a hard link: exit code 4, the
// reason naming both, and the log, the header and the configuration as
// they were; on a board of root's and on nobody's alike.
TEST_F(RootRunTest, BulletinThatIsAnInputIsRefused) {
  struct Case {
    const char* label;
    const char* bulletin;  // line 4
    const char* link;      // a link at line 4's name to this, or nullptr
    bool hard;
    const char* reason;
  };
  const Case kCases[] = {
      {"line 4 the log",
       "download.log",
       nullptr,
       false,
       "line 4 names the same file as line 3"},
      {"line 4 a link to the log",
       "hot.lnk",
       "download.log",
       false,
       "line 4 names the same file as line 3"},
      {"line 4 a hard link to the log",
       "hot.bbs",
       "download.log",
       true,
       "line 4 names the same file as line 3"},
      {"line 4 the header",
       "header.txt",
       nullptr,
       false,
       "line 4 names the same file as line 5"},
      {"line 4 a link to the header",
       "hot.lnk",
       "header.txt",
       false,
       "line 4 names the same file as line 5"},
      {"line 4 the configuration",
       "run.cfg",
       nullptr,
       false,
       "line 4 names the same file as the configuration"},
  };
  for (const bool nobodys : {false, true}) {
    for (const Case& c : kCases) {
      SCOPED_TRACE(
          std::string(nobodys ? "nobody's board: " : "root's board: ") +
          c.label);
      std::filesystem::remove_all(board_);
      ASSERT_EQ(0, mkdir(board_.c_str(), 0755));
      if (nobodys) {
        MakeNobodysBoard(c.bulletin);
      } else {
        MakeBoard(0, 0, c.bulletin);
      }
      if (c.link != nullptr) {
        const std::string at = Board(c.bulletin);
        ASSERT_EQ(0,
                  c.hard ? link(Board(c.link).c_str(), at.c_str())
                         : symlink(c.link, at.c_str()));
      }
      const FileState log = StateOf(Board("download.log"));
      const FileState header = StateOf(Board("header.txt"));
      const FileState config = StateOf(Board("run.cfg"));
      const ProgramResult check = Check();
      EXPECT_EQ(ExitWriteFailed, check.exitCode) << check.output;
      EXPECT_NE(std::string::npos,
                check.standardOutput.find("refused: \""s + c.bulletin +
                                          "\": " + c.reason + "\n"))
          << check.standardOutput;
      const ProgramResult run = Run();
      EXPECT_EQ(ExitWriteFailed, run.exitCode) << run.output;
      EXPECT_EQ("vorlix: ERROR - BULLETIN file could not be written. ("s +
                    c.bulletin + ": " + c.reason + ")\n",
                run.standardError);
      EXPECT_TRUE(SameState(log, StateOf(Board("download.log"))));
      EXPECT_TRUE(SameState(header, StateOf(Board("header.txt"))));
      EXPECT_TRUE(SameState(config, StateOf(Board("run.cfg"))));
      const auto entries =
          std::distance(std::filesystem::directory_iterator(board_),
                        std::filesystem::directory_iterator());
      EXPECT_EQ(c.link != nullptr ? 4 : 3, entries)
          << "a refused run left a file";
    }
  }
}

// A bulletin that is one of the files of line 3's pattern is refused, as
// the pattern matches its path, and no part of the log is touched.
TEST_F(RootRunTest, BulletinThatIsAPartOfThePatternIsRefused) {
  MakeBoard(0, 0, "download.log.1", "", "download.log*");
  WriteFileBytes(Board("download.log.1"), kLog);
  const FileState live = StateOf(Board("download.log"));
  const FileState part = StateOf(Board("download.log.1"));
  const ProgramResult run = Run();
  EXPECT_EQ(ExitWriteFailed, run.exitCode) << run.output;
  EXPECT_EQ(
      "vorlix: ERROR - BULLETIN file could not be written. (download.log.1: "
      "line 3's pattern matches line 4's bulletin)\n",
      run.standardError);
  EXPECT_TRUE(SameState(live, StateOf(Board("download.log"))));
  EXPECT_TRUE(SameState(part, StateOf(Board("download.log.1"))));
}

// On nobody's board, an existing bulletin that nobody may not write is not
// replaced, though nobody could rename over it: a 0444 file of nobody's and
// root's 0644 file.
TEST_F(RootRunTest, BulletinThatTheUserMayNotWriteStays) {
  struct Case {
    const char* label;
    uid_t owner;
    mode_t mode;
  };
  const Case kCases[] = {
      {"nobody's bulletin of mode 0444", 65534, 0444},
      {"root's bulletin of mode 0644", 0, 0644},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    std::filesystem::remove_all(board_);
    ASSERT_EQ(0, mkdir(board_.c_str(), 0755));
    MakeNobodysBoard();
    WriteFileBytes(Board("HOTFILES.BBS"), kPrevious);
    const uid_t owner = c.owner == 0 ? 0 : nobody_;
    ASSERT_EQ(
        0,
        chown(Board("HOTFILES.BBS").c_str(), owner, owner == 0 ? 0 : nogroup_));
    ASSERT_EQ(0, chmod(Board("HOTFILES.BBS").c_str(), c.mode));
    const FileState before = StateOf(Board("HOTFILES.BBS"));
    const ProgramResult check = Check();
    EXPECT_EQ(ExitWriteFailed, check.exitCode) << check.output;
    const ProgramResult run = Run();
    EXPECT_EQ(ExitWriteFailed, run.exitCode) << run.output;
    EXPECT_EQ(testing::WithFolder(
                  "vorlix: ERROR - BULLETIN file could not be written. "
                  "(HOTFILES.BBS in {here}: Permission denied)\n",
                  board_),
              run.standardError);
    EXPECT_TRUE(SameState(before, StateOf(Board("HOTFILES.BBS"))));
    const struct stat after = LinkStatus(Board("HOTFILES.BBS"));
    EXPECT_EQ(owner, after.st_uid);
    EXPECT_EQ(c.mode, after.st_mode & 07777);
  }
}

// A bulletin of 1000:1234 that nobody may write, replaced by a run of
// nobody: the owner cannot be kept, the group is kept where nobody is a
// member of it (mode 0664), and cannot be where it is not (mode 0666).
TEST_F(RootRunTest, BulletinKeepsItsGroupForAMemberOfIt) {
  struct Case {
    const char* label;
    std::string groups;  // nobody's other groups
    mode_t mode;         // the bulletin's, which nobody may write
    gid_t group;         // the bulletin's group after the run
  };
  const Case kCases[] = {
      {"a member of group 1234", "1234", 0664, 1234},
      {"no member of it", "", 0666, 0},  // nogroup, filled in below
  };
  const std::string expected = Expected();
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    std::filesystem::remove_all(board_);
    ASSERT_EQ(0, mkdir(board_.c_str(), 0755));
    MakeNobodysBoard();
    WriteFileBytes(Board("HOTFILES.BBS"), kPrevious);
    ASSERT_EQ(0, chown(Board("HOTFILES.BBS").c_str(), 1000, 1234));
    ASSERT_EQ(0, chmod(Board("HOTFILES.BBS").c_str(), c.mode));
    const ProgramResult run = RunProgramFile(
        board_, AsNobody(VorlixCommand({"run.cfg"}, kRunDate), c.groups));
    ASSERT_EQ(ExitSuccess, run.exitCode) << run.output;
    EXPECT_TRUE(BytesEqual(expected, ReadFileBytes(Board("HOTFILES.BBS"))));
    const struct stat after = LinkStatus(Board("HOTFILES.BBS"));
    EXPECT_EQ(nobody_, after.st_uid);
    EXPECT_EQ(c.groups.empty() ? nogroup_ : c.group, after.st_gid);
    EXPECT_EQ(c.mode, after.st_mode & 07777);
  }
}

// A root whose process may not change its ids (no CAP_SETUID and
// CAP_SETGID in its bounding set) cannot act as the board's account: the
// run ends with exit code 5 for the configuration, and nothing is written.
TEST_F(RootRunTest, IdentityThatCannotBeTakenEndsTheRun) {
  MakeNobodysBoard();
  std::vector<std::string> command = {
      SetprivPath(), "--bounding-set=-setuid,-setgid", "--"};
  for (const bool check : {true, false}) {
    const std::vector<std::string> vorlix =
        VorlixCommand(check ? std::vector<std::string>{"--check", "run.cfg"}
                            : std::vector<std::string>{"run.cfg"},
                      kRunDate);
    std::vector<std::string> argv = command;
    argv.insert(argv.end(), vorlix.begin(), vorlix.end());
    const ProgramResult run = RunProgramFile(board_, argv);
    EXPECT_EQ(ExitCannotRead, run.exitCode) << run.output;
    if (!check) {
      EXPECT_EQ(testing::WithFolder(
                    "vorlix: ERROR - CONFIG file could not be read. (run.cfg "
                    "in {here}: Operation not permitted)\n",
                    board_),
                run.standardError);
    }
  }
  EXPECT_FALSE(testing::PathExists(Board("HOTFILES.BBS")));
}

}  // namespace
}  // namespace vorlix
