// Whole runs of the real program as root runs it from cron: links and
// files of other users where the bulletin and the work file go, a lock
// that another run holds, FIFOs and devices in place of files, temporary
// bulletins of other runs, signals, a closed standard output, and inputs
// of any size, which must stay within 64 MiB of resident memory.
#include <fcntl.h>
#include <stdlib.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "run_util.h"
#include "scan/scan.h"
#include "settings/outcome.h"
#include "settings/run_settings.h"
#include "support/decompress.h"

namespace vorlix {
namespace {

using testing::BytesEqual;
using testing::ConfigBytes;
using testing::FileState;
using testing::PathExists;
using testing::ProgramResult;
using testing::ReadFileBytes;
using testing::RunningProgram;
using testing::RunVorlix;
using testing::SameState;
using testing::StartOptions;
using testing::StartProgramFile;
using testing::StateOf;
using testing::TempDir;
using testing::VorlixCommand;
using testing::WaitForProgram;
using testing::WriteFileBytes;

using namespace std::string_literals;

constexpr const char* kRunDate = "1994-12-21";
constexpr const char* kWorkFile = "TMPHOT$$.$$$";
const std::string kHeader = "@X0EHot files of the week\r\n\r\n";
const std::string kPrevious = "@X0Clast week's bulletin\r\n";
const std::string kLog =
    "USER,10:00,12-20-94,(D),GAME.ZIP,100,200\r\n"
    "USER,10:01,12-20-94,(D),NEWS.TXT,100,200\r\n"
    "USER,10:02,12-19-94,(D),GAME.ZIP,100,200\r\n";

// The most resident memory a run may use, in kilobytes as ru_maxrss.
constexpr long kMemoryBoundKilobytes = 64 * 1024;

// Makes `path` a sparse file of `size` NUL bytes: no line end anywhere.
void MakeSparseFile(const std::string& path, off_t size) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0) << path << ": " << std::strerror(errno);
  ASSERT_EQ(0, ftruncate(fd, size)) << std::strerror(errno);
  close(fd);
}

// Sets the file's times `seconds` into the past.
void AgeBy(const std::string& path, int seconds) {
  const timespec when = {time(nullptr) - seconds, 0};
  const timespec times[2] = {when, when};
  ASSERT_EQ(0, utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW))
      << path;
}

// Returns a log line of a download today, for runs of the program itself:
// faketime runs it as a child of its own, which a signal would miss.
std::string DownloadOfToday() {
  const time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  char today[16];
  strftime(today, sizeof today, "%m-%d-%y", &local);
  return "USER,10:00,"s + today + ",(D),GAME.ZIP,100,200\r\n";
}

// Returns the names in `dir` that end in ".tmp" or hold the work file's.
std::vector<std::string> LeftBehind(const std::string& dir) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name.ends_with(".tmp") || name.find(kWorkFile) != std::string::npos) {
      found.push_back(name);
    }
  }
  return found;
}

// The status of a path, not following a link, to show that a run left a
// link, a FIFO or a file exactly as it was.
struct PathState {
  bool exists = false;
  mode_t mode = 0;
  ino_t inode = 0;
  uid_t owner = 0;
  nlink_t links = 0;
  std::string bytes;
};

PathState LStateOf(const std::string& path) {
  PathState state;
  struct stat info;
  if (lstat(path.c_str(), &info) != 0) {
    return state;
  }
  state = {true, info.st_mode, info.st_ino, info.st_uid, info.st_nlink, {}};
  if (S_ISREG(info.st_mode)) {
    state.bytes = ReadFileBytes(path);
  }
  return state;
}

bool SamePath(const PathState& a, const PathState& b) {
  return a.exists == b.exists && a.mode == b.mode && a.inode == b.inode &&
         a.owner == b.owner && a.links == b.links && a.bytes == b.bytes;
}

// The ids of user "nobody" and group "nogroup", which the cases of another
// user need; `available` is false where there are none or the test is not
// root.
struct OtherUser {
  bool available = false;
  uid_t uid = 0;
  gid_t gid = 0;
};

OtherUser FindOtherUser() {
  OtherUser other;
  const int uid = testing::NobodyUid();
  if (geteuid() != 0 || uid < 0) {
    return other;
  }
  other.available = true;
  other.uid = static_cast<uid_t>(uid);
  other.gid = static_cast<gid_t>(uid);  // setpriv takes nogroup; ids suffice
  return other;
}

// A folder with a log, a header and a configuration, where a run is made
// and its results compared with those of a plain run.
class SafetyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFileBytes(dir_.File("download.log"), kLog);
    WriteFileBytes(dir_.File("header.txt"), kHeader);
  }

  // Writes run.cfg with these lines 3, 4, 5 and 7.
  void Configure(std::string_view bulletin, std::string_view workPrefix = "",
                 std::string_view log = "download.log",
                 std::string_view header = "header.txt") {
    WriteFileBytes(dir_.File("run.cfg"),
                   ConfigBytes(log, bulletin, header, workPrefix));
  }

  ProgramResult Run(int timeoutSeconds = 120) {
    RunningProgram program = StartProgramFile(
        dir_.path(), VorlixCommand({"run.cfg"}, kRunDate), options_);
    return WaitForProgram(program, timeoutSeconds);
  }

  // The bulletin of a plain run on the same log and header.
  std::string Expected() {
    TempDir plain;
    WriteFileBytes(plain.File("download.log"), kLog);
    WriteFileBytes(plain.File("header.txt"), kHeader);
    WriteFileBytes(plain.File("run.cfg"),
                   ConfigBytes("download.log", "HOTFILES.BBS", "header.txt"));
    const ProgramResult run = RunVorlix(plain.path(), {"run.cfg"}, kRunDate);
    EXPECT_EQ(ExitSuccess, run.exitCode) << run.output;
    return ReadFileBytes(plain.File("HOTFILES.BBS"));
  }

  TempDir dir_;
  StartOptions options_;
};

// The bulletin path through a symbolic link, by the kernel's rule for
// sticky world-writable directories: followed where the link is the run
// user's, where its folder is not sticky and world-writable, or where the
// link and the folder have the same owner; refused otherwise.
TEST_F(SafetyTest, BulletinLinkIsFollowedOnlyByTheStickyDirectoryRule) {
  const OtherUser other = FindOtherUser();
  if (!other.available) {
    GTEST_SKIP() << "needs root and a user 'nobody' to own the links";
  }
  struct Case {
    const char* label;
    mode_t folderMode;
    bool linkOfOther;    // the link belongs to nobody, not to the run's user
    bool folderOfOther;  // the folder belongs to nobody
    bool followed;
  };
  const Case kCases[] = {
      {"another user's link in a sticky world-writable folder",
       01777,
       true,
       false,
       false},
      {"the run user's link there", 01777, false, false, true},
      {"another user's link in a folder that is not sticky",
       0777,
       true,
       false,
       true},
      {"another user's link in a sticky folder not world-writable",
       01775,
       true,
       false,
       true},
      {"a link of the folder's owner", 01777, true, true, true},
  };
  const std::string expected = Expected();
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    const std::string shared = dir_.File("shared");
    std::filesystem::remove_all(shared);
    ASSERT_EQ(0, mkdir(shared.c_str(), 0700));
    ASSERT_EQ(0, chmod(shared.c_str(), c.folderMode));
    if (c.folderOfOther) {
      ASSERT_EQ(0, chown(shared.c_str(), other.uid, other.gid));
    }
    const std::string target = dir_.File("target.bbs");
    WriteFileBytes(target, kPrevious);
    AgeBy(target, 3600);
    const std::string link = shared + "/HOTFILES.BBS";
    ASSERT_EQ(0, symlink(target.c_str(), link.c_str()));
    if (c.linkOfOther) {
      ASSERT_EQ(0, lchown(link.c_str(), other.uid, other.gid));
    }
    const FileState targetBefore = StateOf(target);
    const PathState linkBefore = LStateOf(link);
    Configure("shared/HOTFILES.BBS");
    const ProgramResult run = Run();
    if (c.followed) {
      EXPECT_EQ(ExitSuccess, run.exitCode) << run.output;
      EXPECT_TRUE(BytesEqual(expected, ReadFileBytes(target)));
    } else {
      EXPECT_EQ(ExitWriteFailed, run.exitCode) << run.output;
      EXPECT_EQ(
          "vorlix: ERROR - BULLETIN file could not be written. "
          "(shared/HOTFILES.BBS: a symbolic link of another user in a sticky "
          "world-writable directory)\n",
          run.standardError);
      EXPECT_TRUE(SameState(targetBefore, StateOf(target)));
    }
    EXPECT_TRUE(SamePath(linkBefore, LStateOf(link))) << "the link changed";
    EXPECT_EQ(std::vector<std::string>{}, LeftBehind(shared));
    EXPECT_EQ(std::vector<std::string>{}, LeftBehind(dir_.path()));
  }
}

// Whatever stands at the work file's name and is not a regular file with
// one link of the run's user ends the run with code 4, named in the A1
// line, and stays as it was; the bulletin is not touched.
TEST_F(SafetyTest, ForeignWorkFileIsRefusedAndLeftAsItWas) {
  const OtherUser other = FindOtherUser();
  struct Case {
    const char* label;
    bool needsOtherUser;
    const char* reason;
  };
  const Case kCases[] = {
      {"symbolic link", false, "a symbolic link"},
      {"dangling symbolic link", false, "a symbolic link"},
      {"hard link", false, "has more than one link"},
      {"FIFO", false, "not a regular file"},
      {"another user's file", true, "belongs to another user"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    if (c.needsOtherUser && !other.available) {
      std::cout << "[  SKIPPED ] " << c.label
                << ": needs root and a user 'nobody'\n";
      continue;
    }
    const std::string work = dir_.File("work/"s + kWorkFile);
    std::filesystem::remove_all(dir_.File("work"));
    ASSERT_EQ(0, mkdir(dir_.File("work").c_str(), 0777));
    const std::string victim = dir_.File("victim");
    WriteFileBytes(victim, "precious\r\n");
    const std::string label = c.label;
    if (label == "symbolic link") {
      ASSERT_EQ(0, symlink(victim.c_str(), work.c_str()));
    } else if (label == "dangling symbolic link") {
      ASSERT_EQ(0, symlink(dir_.File("nowhere").c_str(), work.c_str()));
    } else if (label == "hard link") {
      ASSERT_EQ(0, link(victim.c_str(), work.c_str()));
    } else if (label == "FIFO") {
      ASSERT_EQ(0, mkfifo(work.c_str(), 0666));
    } else {
      WriteFileBytes(work, "theirs\r\n");
      ASSERT_EQ(0, chown(work.c_str(), other.uid, other.gid));
    }
    WriteFileBytes(dir_.File("HOTFILES.BBS"), kPrevious);
    AgeBy(dir_.File("HOTFILES.BBS"), 3600);
    const FileState bulletin = StateOf(dir_.File("HOTFILES.BBS"));
    const PathState workBefore = LStateOf(work);
    const PathState victimBefore = LStateOf(victim);
    Configure("HOTFILES.BBS", "work/");
    const ProgramResult run = Run(30);
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(ExitWriteFailed, run.exitCode) << run.output;
    EXPECT_EQ("vorlix: ERROR - TEMP file could not be written. (work/"s +
                  kWorkFile + ": " + c.reason + ")\n",
              run.standardError);
    EXPECT_TRUE(SamePath(workBefore, LStateOf(work)));
    EXPECT_TRUE(SamePath(victimBefore, LStateOf(victim)));
    EXPECT_TRUE(SameState(bulletin, StateOf(dir_.File("HOTFILES.BBS"))));
    std::filesystem::remove(victim);
  }
}

// A work file that a killed run of the same user left is taken again,
// and removed at the end, as any work file of the run.
TEST_F(SafetyTest, StaleWorkFileOfTheRunUserIsReused) {
  WriteFileBytes(dir_.File(kWorkFile), std::string(120, 'x'));
  Configure("HOTFILES.BBS");
  const ProgramResult run = Run();
  EXPECT_EQ(ExitSuccess, run.exitCode) << run.output;
  EXPECT_TRUE(BytesEqual(Expected(), ReadFileBytes(dir_.File("HOTFILES.BBS"))));
  EXPECT_FALSE(PathExists(dir_.File(kWorkFile)));
}

// A run waits at most 10 seconds for another run's lock on the work file,
// then ends with code 4 and leaves the other run's file alone.
TEST_F(SafetyTest, LockHeldByAnotherRunEndsTheRunAfterTenSeconds) {
  const std::string work = dir_.File(kWorkFile);
  const int held = open(work.c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(held, 0);
  ASSERT_EQ(0, flock(held, LOCK_EX));
  WriteFileBytes(dir_.File("HOTFILES.BBS"), kPrevious);
  AgeBy(dir_.File("HOTFILES.BBS"), 3600);
  const FileState bulletin = StateOf(dir_.File("HOTFILES.BBS"));
  Configure("HOTFILES.BBS");
  const auto start = std::chrono::steady_clock::now();
  const ProgramResult run = Run(60);
  const double seconds = std::chrono::duration<double>(
                             std::chrono::steady_clock::now() - start)
                             .count();
  close(held);
  EXPECT_EQ(ExitWriteFailed, run.exitCode) << run.output;
  EXPECT_EQ("vorlix: ERROR - TEMP file could not be written. (TMPHOT$$.$$$: "
            "held by another run)\n",
            run.standardError);
  EXPECT_GE(seconds, 9.5);
  EXPECT_LT(seconds, 40.0);
  EXPECT_TRUE(PathExists(work)) << "the holder's work file was removed";
  EXPECT_TRUE(SameState(bulletin, StateOf(dir_.File("HOTFILES.BBS"))));
}

// A file system that cannot lock at all would let the run go on without
// the lock; none such is at hand here.
TEST_F(SafetyTest, WorkFileWithoutLocksGoesOn) {
  GTEST_SKIP() << "needs a file system whose flock() gives ENOLCK or "
                  "EOPNOTSUPP (an NFS mount without a lock manager); none "
                  "can be mounted here";
}

// A FIFO or a device given as the log or the header never holds the run:
// the log is "could not be read" and the header is left out.
TEST_F(SafetyTest, FifoLogOrHeaderNeverBlocks) {
  ASSERT_EQ(0, mkfifo(dir_.File("fifo").c_str(), 0666));
  struct Case {
    const char* label;
    const char* log;
    const char* header;
    ExitCode code;
    const char* diagnostic;
  };
  const Case kCases[] = {
      {"FIFO log",
       "fifo",
       "header.txt",
       ExitCannotRead,
       "vorlix: ERROR - DOWNLOAD.TXT file could not be read. "
       "(fifo: not a regular file)\n"},
      {"device log",
       "/dev/zero",
       "header.txt",
       ExitCannotRead,
       "vorlix: ERROR - DOWNLOAD.TXT file could not be read. "
       "(/dev/zero: not a regular file)\n"},
      {"FIFO header", "download.log", "fifo", ExitSuccess, ""},
      {"device header", "download.log", "/dev/zero", ExitSuccess, ""},
  };
  const std::string expected = Expected();
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    std::filesystem::remove(dir_.File("HOTFILES.BBS"));
    Configure("HOTFILES.BBS", "", c.log, c.header);
    const ProgramResult run = Run(30);
    EXPECT_FALSE(run.timedOut) << "the run was held";
    EXPECT_EQ(c.code, run.exitCode) << run.output;
    if (c.code == ExitSuccess) {
      EXPECT_EQ("", run.standardError);
      // The same bulletin, only without the header's lines.
      EXPECT_TRUE(BytesEqual(expected.substr(kHeader.size()),
                             ReadFileBytes(dir_.File("HOTFILES.BBS"))));
    } else {
      EXPECT_EQ(c.diagnostic, run.standardError);
    }
    EXPECT_EQ(std::vector<std::string>{}, LeftBehind(dir_.path()));
  }
}

// A log that cannot be opened because the process has too many files open
// is "could not be read" (code 5), never "no files found". The limit is
// reached in this process, around the scan alone: in a whole run the
// configuration needs as many files at once as the work file and the log.
TEST(ScanDownloadLog, LogThatHitsTheOpenFileLimitCannotBeRead) {
  TempDir dir;
  WriteFileBytes(dir.File("download.log"), kLog);
  RunSettings settings;
  settings.downloadLogPath = dir.File("download.log");
  settings.monthsText = "3";
  settings.workFileName = dir.File(kWorkFile);
  class NullSink : public RecordSink {
   public:
    int Keep(const char*, size_t) override { return 0; }
  } sink;
  // A low limit, put back at the end, keeps the number of files small.
  rlimit saved{};
  ASSERT_EQ(0, getrlimit(RLIMIT_NOFILE, &saved));
  rlimit low = saved;
  low.rlim_cur = saved.rlim_cur < 256 ? saved.rlim_cur : 256;
  ASSERT_EQ(0, setrlimit(RLIMIT_NOFILE, &low));
  std::vector<int> taken;
  while (true) {
    const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      ASSERT_EQ(EMFILE, errno) << std::strerror(errno);
      break;
    }
    taken.push_back(fd);
  }
  ScanResult result;
  const Outcome outcome = ScanDownloadLog(settings, {1994, 12, 21}, sink, result);
  for (const int fd : taken) {
    close(fd);
  }
  ASSERT_EQ(0, setrlimit(RLIMIT_NOFILE, &saved));
  EXPECT_EQ(ExitCannotRead, outcome.code);
  EXPECT_EQ(kLogReadFailedMessage, outcome.message);
  EXPECT_EQ(EMFILE, outcome.systemError);
}

// A device error while the log is read is "could not be read" as well; no
// device that fails on purpose can be set up here.
TEST_F(SafetyTest, LogWithADeviceErrorCannotBeRead) {
  GTEST_SKIP() << "needs a block device that fails reads (a device-mapper "
                  "error target); none can be set up here";
}

// Temporary files of the same bulletin: only those that no run holds and
// that are older than 60 seconds are removed; anything else stays.
TEST_F(SafetyTest, OnlyStaleUnlockedTemporaryFilesAreRemoved) {
  struct Case {
    const char* name;
    int age;      // seconds
    bool locked;  // held by a live process
    bool removed;
  };
  const Case kCases[] = {
      {".HOTFILES.BBS.0a1b2c3d4e5f.tmp", 120, false, true},
      {".HOTFILES.BBS.zzzzzzzzzzzz.tmp", 120, true, false},
      {".HOTFILES.BBS.000000000000.tmp", 5, false, false},
      {".OTHER.BBS.0a1b2c3d4e5f.tmp", 120, false, false},
      {"HOTFILES.BBS.1234.tmp", 120, false, false},
  };
  std::vector<int> locks;
  for (const Case& c : kCases) {
    const std::string path = dir_.File(c.name);
    WriteFileBytes(path, "half a bulletin");
    AgeBy(path, c.age);
    if (c.locked) {
      const int fd = open(path.c_str(), O_RDONLY);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(0, flock(fd, LOCK_EX));
      locks.push_back(fd);
    }
  }
  // The ages are real ones, so the run goes by the real clock: a faked
  // date would put every file in the future.
  WriteFileBytes(dir_.File("today.log"), DownloadOfToday());
  Configure("HOTFILES.BBS", "", "today.log");
  RunningProgram program = StartProgramFile(
      dir_.path(), testing::ProgramWith({"run.cfg"}), options_);
  const ProgramResult run = WaitForProgram(program, 120);
  EXPECT_EQ(ExitSuccess, run.exitCode) << run.output;
  for (const Case& c : kCases) {
    EXPECT_EQ(!c.removed, PathExists(dir_.File(c.name))) << c.name;
  }
  for (const int fd : locks) {
    close(fd);
  }
}

// A bulletin name as long as the file system allows is written: the
// temporary file's name is cut to fit, never the bulletin refused.
TEST_F(SafetyTest, LongestBulletinNameIsAccepted) {
  const long limit = pathconf(dir_.path().c_str(), _PC_NAME_MAX);
  ASSERT_GT(limit, 20);
  const std::string name(static_cast<size_t>(limit), 'B');
  Configure(name);
  const ProgramResult run = Run();
  EXPECT_EQ(ExitSuccess, run.exitCode) << run.output;
  EXPECT_TRUE(BytesEqual(Expected(), ReadFileBytes(dir_.File(name))));
  EXPECT_EQ(std::vector<std::string>{}, LeftBehind(dir_.path()));
}

// The replaced bulletin keeps its permission bits, owner and group; a new
// one gets 0666 less the umask.
TEST_F(SafetyTest, BulletinKeepsItsModeAndOwner) {
  const OtherUser other = FindOtherUser();
  const std::string bulletin = dir_.File("HOTFILES.BBS");
  Configure("HOTFILES.BBS");
  const mode_t saved = umask(027);
  ProgramResult run = Run();
  umask(saved);
  EXPECT_EQ(ExitSuccess, run.exitCode) << run.output;
  struct stat info;
  ASSERT_EQ(0, stat(bulletin.c_str(), &info));
  EXPECT_EQ(0640u, info.st_mode & 07777) << "a new bulletin";

  ASSERT_EQ(0, chmod(bulletin.c_str(), 0604));
  if (other.available) {
    ASSERT_EQ(0, chown(bulletin.c_str(), other.uid, other.gid));
  }
  run = Run();
  EXPECT_EQ(ExitSuccess, run.exitCode) << run.output;
  ASSERT_EQ(0, stat(bulletin.c_str(), &info));
  EXPECT_EQ(0604u, info.st_mode & 07777) << "a replaced bulletin";
  if (other.available) {
    EXPECT_EQ(other.uid, info.st_uid);
    EXPECT_EQ(other.gid, info.st_gid);
  }
  EXPECT_TRUE(BytesEqual(Expected(), ReadFileBytes(bulletin)));
}

// A bulletin path that names a device or a FIFO is written in place, and
// a FIFO that nobody reads ends the run with code 4 at once.
TEST_F(SafetyTest, DeviceOrFifoBulletinIsWrittenInPlace) {
  const std::string expected = Expected();
  const std::string fifo = dir_.File("bulletin.fifo");
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0666));

  Configure("bulletin.fifo");
  ProgramResult run = Run(30);
  EXPECT_FALSE(run.timedOut) << "a FIFO without a reader held the run";
  EXPECT_EQ(ExitWriteFailed, run.exitCode) << run.output;
  EXPECT_EQ(
      "vorlix: ERROR - BULLETIN file could not be written. "
      "(bulletin.fifo: No such device or address)\n",
      run.standardError);

  std::string read;
  std::thread reader([&] {
    const int fd = open(fifo.c_str(), O_RDONLY);
    char block[4096];
    ssize_t got;
    while ((got = ::read(fd, block, sizeof block)) > 0) {
      read.append(block, static_cast<size_t>(got));
    }
    close(fd);
  });
  // The reader opens first, so that the run finds it there.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  run = Run(30);
  reader.join();
  EXPECT_EQ(ExitSuccess, run.exitCode) << run.output;
  EXPECT_TRUE(BytesEqual(expected, read));
  EXPECT_TRUE(S_ISFIFO(LStateOf(fifo).mode));

  Configure("/dev/null");
  run = Run(30);
  EXPECT_EQ(ExitSuccess, run.exitCode) << run.output;
  EXPECT_TRUE(S_ISCHR(LStateOf("/dev/null").mode));

  // /dev/stdout as a pipe: the bulletin goes down the pipe.
  int pipeFds[2];
  ASSERT_EQ(0, pipe(pipeFds));
  Configure("/dev/stdout");
  options_.standardOutput = pipeFds[1];
  RunningProgram program = StartProgramFile(
      dir_.path(), VorlixCommand({"run.cfg"}, kRunDate), options_);
  close(pipeFds[1]);
  std::string piped;
  char block[4096];
  ssize_t got;
  while ((got = ::read(pipeFds[0], block, sizeof block)) > 0) {
    piped.append(block, static_cast<size_t>(got));
  }
  close(pipeFds[0]);
  run = WaitForProgram(program, 30);
  EXPECT_EQ(ExitSuccess, run.exitCode) << run.output;
  EXPECT_NE(std::string::npos, piped.find(expected)) << piped;
  EXPECT_EQ(std::vector<std::string>{}, LeftBehind(dir_.path()));
}

// Standard output as a pipe that nobody reads any longer: the usage ends
// with code 0 and a run with its own code, never by SIGPIPE.
TEST_F(SafetyTest, ClosedStandardOutputNeverEndsTheRun) {
  struct Case {
    const char* label;
    std::vector<std::string> args;
    ExitCode code;
  };
  const std::vector<Case> kCases = {
      {"usage", {}, ExitSuccess},
      {"run", {"run.cfg"}, ExitSuccess},
      {"failed run", {"nothere.cfg"}, ExitCannotRead},
      {"check", {"--check", "run.cfg"}, ExitSuccess},
  };
  Configure("HOTFILES.BBS");
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    int pipeFds[2];
    ASSERT_EQ(0, pipe(pipeFds));
    close(pipeFds[0]);
    options_.standardOutput = pipeFds[1];
    // The terminal type makes the program write escapes to the pipe too.
    RunningProgram program = StartProgramFile(
        dir_.path(), VorlixCommand(c.args, kRunDate), options_);
    close(pipeFds[1]);
    const ProgramResult run = WaitForProgram(program, 30);
    EXPECT_EQ(0, run.signal) << "ended by signal " << run.signal;
    EXPECT_EQ(c.code, run.exitCode) << run.output;
  }
}

// SIGINT, SIGTERM and SIGHUP in the middle of a run remove the work file
// and the temporary bulletin, leave the previous bulletin, and end the
// process by the same signal.
TEST_F(SafetyTest, StopSignalsCleanUpAndEndByTheSameSignal) {
  // A long log keeps the scan busy, a long header the copy into the
  // temporary bulletin.
  const std::string slowLog = dir_.File("slow.log");
  MakeSparseFile(slowLog, off_t{3} << 30);
  {
    // Downloads first, then 3 GB of NULs in the same file.
    const int fd = open(slowLog.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    const std::string downloads = DownloadOfToday();
    ASSERT_EQ(static_cast<ssize_t>(downloads.size()),
              write(fd, downloads.data(), downloads.size()));
    close(fd);
  }
  struct Case {
    int signal;
    bool duringHeader;  // else during the scan
  };
  const Case kCases[] = {
      {SIGINT, false},
      {SIGTERM, false},
      {SIGHUP, false},
      {SIGTERM, true},
  };
  const std::string bulletin = dir_.File("HOTFILES.BBS");
  for (const Case& c : kCases) {
    SCOPED_TRACE(strsignal(c.signal) + std::string(c.duringHeader ? " in the header" : " in the scan"));
    WriteFileBytes(bulletin, kPrevious);
    AgeBy(bulletin, 3600);
    const FileState before = StateOf(bulletin);
    if (c.duringHeader) {
      MakeSparseFile(dir_.File("long.header"), off_t{1} << 30);
      WriteFileBytes(dir_.File("today.log"), DownloadOfToday());
      Configure("HOTFILES.BBS", "", "today.log", "long.header");
    } else {
      Configure("HOTFILES.BBS", "", "slow.log");
    }
    RunningProgram program = StartProgramFile(
        dir_.path(), testing::ProgramWith({"run.cfg"}), options_);
    // Waits until the file that the signal must remove is there.
    bool seen = false;
    mode_t workMode = 0;
    for (int i = 0; i < 2000 && !seen; ++i) {
      for (const std::string& name : LeftBehind(dir_.path())) {
        const bool wanted =
            c.duringHeader ? name.ends_with(".tmp") : name == kWorkFile;
        struct stat info;
        if (wanted && lstat(dir_.File(name).c_str(), &info) == 0) {
          seen = true;
          workMode = info.st_mode & 07777;
        }
      }
      if (!seen) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    }
    EXPECT_TRUE(seen) << "the run's file did not show";
    if (!c.duringHeader) {
      EXPECT_EQ(0600u, workMode) << "a new work file";
    }
    kill(program.pid, c.signal);
    const ProgramResult run = WaitForProgram(program, 60);
    EXPECT_EQ(c.signal, run.signal) << run.output;
    EXPECT_EQ(std::vector<std::string>{}, LeftBehind(dir_.path()));
    EXPECT_TRUE(SameState(before, StateOf(bulletin)));
  }
}

// A signal during a run on a terminal shows the cursor again after the
// run screen hid it.
TEST_F(SafetyTest, StopSignalShowsTheCursorAgain) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    GTEST_SKIP() << "no pseudo-terminal: " << std::strerror(errno);
  }
  const int terminal = open(ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  const std::string slowLog = dir_.File("slow.log");
  MakeSparseFile(slowLog, off_t{3} << 30);
  Configure("HOTFILES.BBS", "", "slow.log");
  options_.standardOutput = terminal;
  options_.terminalType = "xterm";
  RunningProgram program = StartProgramFile(
      dir_.path(), testing::ProgramWith({"run.cfg"}), options_);
  close(terminal);
  std::string shown;
  std::thread reader([&] {
    char block[4096];
    ssize_t got;
    while ((got = read(master, block, sizeof block)) > 0) {
      shown.append(block, static_cast<size_t>(got));
    }
  });
  for (int i = 0; i < 2000 && !PathExists(dir_.File(kWorkFile)); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  kill(program.pid, SIGTERM);
  const ProgramResult run = WaitForProgram(program, 60);
  reader.join();  // the terminal closes with the program
  close(master);
  EXPECT_EQ(SIGTERM, run.signal) << run.output;
  const size_t hidden = shown.rfind("\x1b[?25l");
  ASSERT_NE(std::string::npos, hidden) << "the run screen hid no cursor";
  EXPECT_NE(std::string::npos, shown.find("\x1b[?25h", hidden));
  EXPECT_EQ(std::vector<std::string>{}, LeftBehind(dir_.path()));
}

// Peak resident memory stays within 64 MiB whatever the input's size.
class MemoryBoundTest : public SafetyTest {
 protected:
  void SetUp() override {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizers' shadow memory counts in the peak";
#endif
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
    GTEST_SKIP() << "the sanitizers' shadow memory counts in the peak";
#endif
#endif
    if (!std::string_view(VORLIX_EMULATOR).empty()) {
      GTEST_SKIP()
          << "under an emulator the peak is the emulator's, and "
             "reading 4 GB takes minutes; the native suites measure it";
    }
    SafetyTest::SetUp();
  }
};

TEST_F(MemoryBoundTest, HugeInputsStayWithinTheBound) {
  struct Case {
    const char* label;
    const char* log;
    const char* header;
    ExitCode code;
  };
  // 4 GB of NULs with no line end: one line of the log.
  MakeSparseFile(dir_.File("huge.log"), off_t{4} << 30);
  // One 100 MB line of NULs.
  MakeSparseFile(dir_.File("longline.header"), off_t{100} << 20);
  {
    std::string block;
    while (block.size() < (size_t{1} << 20)) {
      block += "@X0FA header line of a long header, repeated\r\n";
    }
    const int fd = open(
        dir_.File("big.header").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    for (int i = 0; i < 200; ++i) {
      ASSERT_EQ(static_cast<ssize_t>(block.size()),
                write(fd, block.data(), block.size()));
    }
    close(fd);
  }
  const Case kCases[] = {
      {"4 GB log without a line end",
       "huge.log",
       "header.txt",
       ExitNoFilesFound},
      {"200 MB header", "download.log", "big.header", ExitSuccess},
      {"header of one 100 MB line",
       "download.log",
       "longline.header",
       ExitSuccess},
  };
  // The child is the program itself, so that its peak is the program's.
  WriteFileBytes(dir_.File("download.log"), DownloadOfToday());
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    Configure("HOTFILES.BBS", "", c.log, c.header);
    RunningProgram program = StartProgramFile(
        dir_.path(), testing::ProgramWith({"run.cfg"}), options_);
    const ProgramResult run = WaitForProgram(program, 600);
    EXPECT_EQ(c.code, run.exitCode) << run.output;
    EXPECT_LT(run.peakKilobytes, kMemoryBoundKilobytes);
    std::cout << c.label << ": peak " << run.peakKilobytes << " KB\n";
    std::filesystem::remove(dir_.File("HOTFILES.BBS"));
  }
}

// Eight compressed parts, each one line of 256 MB of NULs, read on as
// many threads as there are cores: each thread holds its buffer and its
// decoder, never a whole line.
TEST_F(MemoryBoundTest, CompressedPartsStayWithinTheBound) {
  if (!CompressedLogsSupported()) {
    GTEST_SKIP() << kNoCompressionReason;
  }
  const ProgramResult made = testing::RunProgramFile(
      dir_.path(),
      {"sh", "-c", "head -c 268435456 /dev/zero | gzip -1 > part.0 && "
                   "head -c 268435456 /dev/zero | xz -0 -T1 > part.1"});
  if (made.exitCode != 0) {
    GTEST_SKIP() << "gzip and xz cannot make the fixture: " << made.output;
  }
  for (int k = 2; k < 8; ++k) {
    const std::string from = dir_.File(k % 2 == 0 ? "part.0" : "part.1");
    ASSERT_EQ(0, link(from.c_str(), dir_.File("part." + std::to_string(k)).c_str()));
  }
  WriteFileBytes(dir_.File("header.txt"), "");
  Configure("HOTFILES.BBS", "", "part.*", "header.txt");
  RunningProgram program = StartProgramFile(
      dir_.path(), testing::ProgramWith({"run.cfg"}), options_);
  const ProgramResult run = WaitForProgram(program, 600);
  EXPECT_EQ(ExitNoFilesFound, run.exitCode) << run.output;
  EXPECT_LT(run.peakKilobytes, kMemoryBoundKilobytes);
  std::cout << "eight compressed parts: peak " << run.peakKilobytes << " KB\n";
}

// A configuration line longer than 4096 bytes as stored ends the run with
// code 5 at once, however long it is; one of 4096 bytes is read.
TEST_F(SafetyTest, ConfigurationLineOver4096BytesIsRefused) {
  MakeSparseFile(dir_.File("huge.cfg"), off_t{1} << 30);
  RunningProgram program = StartProgramFile(
      dir_.path(), testing::ProgramWith({"huge.cfg"}), options_);
  const auto start = std::chrono::steady_clock::now();
  ProgramResult run = WaitForProgram(program, 60);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
          .count();
  EXPECT_EQ(ExitCannotRead, run.exitCode) << run.output;
  EXPECT_EQ(
      "vorlix: ERROR - CONFIG file could not be read. "
      "(huge.cfg: a line longer than 4096 bytes)\n",
      run.standardError);
  EXPECT_LT(seconds, 10.0);
  EXPECT_LT(run.peakKilobytes, kMemoryBoundKilobytes);

  struct Case {
    size_t padding;  // spaces behind the bulletin name on line 4
    ExitCode code;
  };
  for (const Case& c : {Case{4096 - 12, ExitSuccess},
                        Case{4097 - 12, ExitCannotRead}}) {
    SCOPED_TRACE(c.padding);
    // Trimmed, the line is the same name; as stored it is longer.
    Configure("HOTFILES.BBS" + std::string(c.padding, ' '));
    run = Run();
    EXPECT_EQ(c.code, run.exitCode) << run.output;
  }
}

// With less and less address space, a run either succeeds, or ends with
// code 4 and the A1 line of the file being made, or cannot even be loaded;
// it never aborts, and never leaves a file behind or a bulletin half
// written.
TEST_F(MemoryBoundTest, FailedAllocationEndsWithCodeFour) {
  WriteFileBytes(dir_.File("download.log"), DownloadOfToday());
  Configure("HOTFILES.BBS");
  const std::string bulletin = dir_.File("HOTFILES.BBS");
  RunningProgram plain =
      StartProgramFile(dir_.path(), testing::ProgramWith({"run.cfg"}), options_);
  ASSERT_EQ(ExitSuccess, WaitForProgram(plain, 30).exitCode);
  const std::string expected = ReadFileBytes(bulletin);
  int ranOutOfMemory = 0;
  for (long limit = 4 << 20; limit <= 12 << 20; limit += 128 << 10) {
    SCOPED_TRACE(limit);
    WriteFileBytes(bulletin, kPrevious);
    options_.addressSpaceLimit = limit;
    RunningProgram program =
        StartProgramFile(dir_.path(), testing::ProgramWith({"run.cfg"}), options_);
    const ProgramResult run = WaitForProgram(program, 30);
    EXPECT_EQ(0, run.signal) << run.output;
    EXPECT_EQ(std::vector<std::string>{}, LeftBehind(dir_.path()));
    if (run.exitCode == ExitWriteFailed) {
      ++ranOutOfMemory;
      // Before the configuration is read no file is named yet.
      EXPECT_TRUE(run.standardError ==
                      "vorlix: ERROR - TEMP file could not be written.\n" ||
                  run.standardError ==
                      "vorlix: ERROR - TEMP file could not be written. "
                      "(TMPHOT$$.$$$: Cannot allocate memory)\n" ||
                  run.standardError ==
                      "vorlix: ERROR - BULLETIN file could not be written. "
                      "(HOTFILES.BBS: Cannot allocate memory)\n")
          << run.standardError;
      EXPECT_EQ(kPrevious, ReadFileBytes(bulletin));
    } else if (run.exitCode == ExitSuccess) {
      EXPECT_TRUE(BytesEqual(expected, ReadFileBytes(bulletin)));
    } else {
      EXPECT_EQ(127, run.exitCode) << "not loaded, or " << run.output;
    }
  }
  EXPECT_GT(ranOutOfMemory, 0) << "no limit made an allocation fail";
}

}  // namespace
}  // namespace vorlix
