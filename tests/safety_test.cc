// Whole runs of the real program as root runs it from cron: links and
// files of other users where the bulletin and the work file go, a lock
// that another run holds, FIFOs and devices in place of files, temporary
// bulletins of other runs, signals, a closed standard output, and inputs
// of any size, which must stay within 64 MiB of resident memory.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "run_util.h"
#include "scan/scan.h"
#include "settings/outcome.h"
#include "settings/run_settings.h"
#include "support/compress/decompress.h"
#include "scan/log_files.h"

namespace vorlix {
namespace {

using testing::BytesEqual;
using testing::ConfigBytes;
using testing::FileState;
using testing::kMemoryBoundKilobytes;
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
  return "USER,10:00," + testing::TodayInLog() + ",(D),GAME.ZIP,100,200\r\n";
}

// Returns the names in `dir` that end in ".tmp" or hold the work file's,
// old or new.
std::vector<std::string> LeftBehind(const std::string& dir) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name.ends_with(".tmp") || name.find(kWorkFile) != std::string::npos ||
        name.find(".vorlix-work.") != std::string::npos) {
      found.push_back(name);
    }
  }
  return found;
}

// Returns all the names in `dir`, sorted.
std::vector<std::string> NamesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Returns the permission bits of a file with no name that the process
// `pid` holds open in the folder `dir`, its work file, or 0 while it holds
// none.
mode_t UnnamedFileMode(pid_t pid, const std::string& dir) {
  std::error_code error;
  const std::string folder = std::filesystem::canonical(dir, error).string();
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  DIR* open = opendir(fds.c_str());
  if (open == nullptr) {
    return 0;
  }
  mode_t mode = 0;
  while (const dirent* entry = readdir(open)) {
    const std::string path = fds + "/" + entry->d_name;
    char target[4096];
    const ssize_t size = readlink(path.c_str(), target, sizeof target);
    const std::string_view text(target, size > 0 ? size_t(size) : 0);
    struct stat info;
    if (text.starts_with(folder + "/") && text.ends_with(" (deleted)") &&
        stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
      mode = info.st_mode & 07777;
      break;
    }
  }
  closedir(open);
  return mode;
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
    return testing::PlainBulletin(kLog, kHeader, kRunDate);
  }

  TempDir dir_;
  StartOptions options_;
};

// The bulletin path through a symbolic link, for a run that stays root (a
// configuration of root's): followed only where no other user can swap or
// change the link, that is a link of root's in a folder that no other user
// can write, or in a sticky one of root's; refused otherwise, naming the
// folder that another user can write or the link that is not root's.
TEST_F(SafetyTest, BulletinLinkIsFollowedOnlyWhereNoOtherUserCanSwapIt) {
  const OtherUser other = FindOtherUser();
  if (!other.available) {
    GTEST_SKIP() << "needs root and a user 'nobody' to own the links";
  }
  enum Verdict { Followed, FolderRefused, LinkRefused };
  struct Case {
    const char* label;
    mode_t folderMode;
    bool linkOfOther;    // the link belongs to nobody, not to the run's user
    bool folderOfOther;  // the folder belongs to nobody
    Verdict verdict;
  };
  const Case kCases[] = {
      {"root's link in a folder of root's alone", 0755, false, false, Followed},
      {"root's link in a sticky world-writable folder of root's",
       01777,
       false,
       false,
       Followed},
      {"another user's link in a folder of root's alone",
       0755,
       true,
       false,
       LinkRefused},
      {"another user's link in a sticky world-writable folder",
       01777,
       true,
       false,
       FolderRefused},
      {"another user's link in a folder that is not sticky",
       0777,
       true,
       false,
       FolderRefused},
      {"another user's link in a sticky folder not world-writable",
       01775,
       true,
       false,
       FolderRefused},
      {"root's link in a world-writable folder that is not sticky",
       0777,
       false,
       false,
       FolderRefused},
      {"a link of the folder's owner", 01777, true, true, FolderRefused},
      {"root's link in another user's folder", 0755, false, true, FolderRefused},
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
    if (c.verdict == Followed) {
      EXPECT_EQ(ExitSuccess, run.exitCode) << run.output;
      EXPECT_TRUE(BytesEqual(expected, ReadFileBytes(target)));
    } else {
      EXPECT_EQ(ExitWriteFailed, run.exitCode) << run.output;
      EXPECT_EQ("vorlix: ERROR - BULLETIN file could not be written. ("s +
                    (c.verdict == LinkRefused
                         ? link + ": a symbolic link of another user"
                         : shared +
                               ": writable by another user; give the "
                               "configuration to the board's account or make "
                               "the folder root's") +
                    ")\n",
                run.standardError);
      EXPECT_TRUE(SameState(targetBefore, StateOf(target)));
    }
    EXPECT_TRUE(SamePath(linkBefore, LStateOf(link))) << "the link changed";
    EXPECT_EQ(std::vector<std::string>{}, LeftBehind(shared));
    EXPECT_EQ(std::vector<std::string>{}, LeftBehind(dir_.path()));
  }
}

// Whatever another user, or an earlier version of the program, put at the
// old name of the work file in a sticky world-writable folder is neither
// used nor changed: the run makes its own file there with no name, ends
// with code 0 and the right bulletin, and the folder holds what it held.
TEST_F(SafetyTest, PlantedWorkFileIsLeftAsItWas) {
  const OtherUser other = FindOtherUser();
  const char* const kCases[] = {
      "symbolic link",
      "dangling symbolic link",
      "hard link",
      "FIFO",
      "folder",
      "socket",
      "file left by an earlier run",
      "file that another process holds locked",
  };
  const std::string expected = Expected();
  // Also where the file system has no files without a name, and the run
  // makes one of a new name instead.
  for (const bool named : {false, true}) {
    options_.noUnnamedFiles = named;
    for (const std::string label : kCases) {
      SCOPED_TRACE(label + (other.available ? " of another user" : "") +
                   (named ? ", named work file" : ""));
      const std::string folder = dir_.File("work");
      const std::string work = folder + "/" + kWorkFile;
      std::filesystem::remove_all(folder);
      ASSERT_EQ(0, mkdir(folder.c_str(), 0700));
      ASSERT_EQ(0, chmod(folder.c_str(), 01777));
      const std::string victim = dir_.File("victim");
      WriteFileBytes(victim, "precious\r\n");
      int held = -1;
      int socketFd = -1;
      if (label == "symbolic link") {
        ASSERT_EQ(0, symlink(victim.c_str(), work.c_str()));
      } else if (label == "dangling symbolic link") {
        ASSERT_EQ(0, symlink(dir_.File("nowhere").c_str(), work.c_str()));
      } else if (label == "hard link") {
        ASSERT_EQ(0, link(victim.c_str(), work.c_str()));
      } else if (label == "FIFO") {
        ASSERT_EQ(0, mkfifo(work.c_str(), 0666));
      } else if (label == "folder") {
        ASSERT_EQ(0, mkdir(work.c_str(), 0777));
      } else if (label == "socket") {
        socketFd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // Bound through the folder's descriptor: the test's folder under
        // the build tree may be longer than a socket's path can be.
        const int folderFd = open(folder.c_str(), O_PATH | O_DIRECTORY);
        ASSERT_GE(folderFd, 0);
        const std::string shortPath = "/proc/self/fd/" +
                                      std::to_string(folderFd) + "/" +
                                      std::string(kWorkFile);
        ASSERT_LT(shortPath.size(), sizeof address.sun_path);
        std::memcpy(
            address.sun_path, shortPath.c_str(), shortPath.size() + 1);
        const int bound = bind(socketFd,
                               reinterpret_cast<const sockaddr*>(&address),
                               sizeof address);
        const int bindError = errno;
        close(folderFd);
        ASSERT_EQ(0, bound) << std::strerror(bindError);
      } else {
        WriteFileBytes(work, std::string(120, 'x'));
        if (label == "file that another process holds locked") {
          held = open(work.c_str(), O_RDWR);
          ASSERT_GE(held, 0);
          ASSERT_EQ(0, flock(held, LOCK_EX));
        }
      }
      if (other.available) {
        ASSERT_EQ(0, lchown(work.c_str(), other.uid, other.gid));
      }
      WriteFileBytes(dir_.File("HOTFILES.BBS"), kPrevious);
      const PathState workBefore = LStateOf(work);
      const PathState victimBefore = LStateOf(victim);
      const std::vector<std::string> namesBefore = NamesIn(folder);
      Configure("HOTFILES.BBS", "work/");
      const ProgramResult run = Run(60);
      if (named && run.exitCode == 122) {
        std::cout << "[  SKIPPED ] a named work file: no seccomp filter can "
                     "refuse unnamed files here\n";
        close(held);
        close(socketFd);
        break;
      }
      EXPECT_FALSE(run.timedOut);
      EXPECT_EQ(ExitSuccess, run.exitCode) << run.output;
      EXPECT_EQ("", run.standardError);
      EXPECT_TRUE(
          BytesEqual(expected, ReadFileBytes(dir_.File("HOTFILES.BBS"))));
      EXPECT_TRUE(SamePath(workBefore, LStateOf(work)));
      EXPECT_TRUE(SamePath(victimBefore, LStateOf(victim)));
      EXPECT_EQ(namesBefore, NamesIn(folder));
      if (held >= 0) {
        close(held);
      }
      if (socketFd >= 0) {
        close(socketFd);
      }
      std::filesystem::remove(victim);
    }
  }
}

// Where the file system has no files without a name, the work file gets a
// name drawn from the kernel's random source, never from what a user can
// foresee: runs with the clock frozen at the same instant, each the same
// process number in a process namespace of its own, still draw names that
// differ in most of their random letters. The names are seen as the
// folder's watch reports them, for the run removes each at once.
TEST_F(SafetyTest, NamedWorkFilesAreNotForeseeable) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "a process namespace of its own needs root";
  }
  if (!std::string_view(VORLIX_EMULATOR).empty()) {
    GTEST_SKIP() << "the emulator is the namespace's first process";
  }
  const ProgramResult probe = testing::RunProgramFile(
      dir_.path(), {"unshare", "--pid", "--fork", "true"});
  if (probe.exitCode != 0) {
    GTEST_SKIP() << "unshare cannot make a process namespace here: "
                 << probe.output;
  }
  const std::string folder = dir_.File("work");
  ASSERT_EQ(0, mkdir(folder.c_str(), 0700));
  Configure("HOTFILES.BBS", "work/");
  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0) << std::strerror(errno);
  ASSERT_GE(inotify_add_watch(watch, folder.c_str(), IN_CREATE), 0);
  std::vector<std::string> command = {"unshare",
                                      "--pid",
                                      "--fork",
                                      "faketime",
                                      "-f",
                                      std::string(kRunDate) + " 12:00:00"};
  for (const std::string& word : testing::BuiltProgram(VORLIX_BINARY)) {
    command.push_back(word);
  }
  command.push_back("run.cfg");
  StartOptions options;
  options.noUnnamedFiles = true;
  constexpr int kRuns = 4;
  std::vector<std::string> parts;  // the random letters of each work file
  for (int run = 0; run < kRuns; ++run) {
    RunningProgram program = StartProgramFile(dir_.path(), command, options);
    const ProgramResult ran = WaitForProgram(program, 60);
    if (ran.exitCode == 122) {
      close(watch);
      GTEST_SKIP() << "no seccomp filter can refuse unnamed files here";
    }
    ASSERT_EQ(ExitSuccess, ran.exitCode) << ran.output;
    alignas(inotify_event) char events[4096];
    const ssize_t got = read(watch, events, sizeof events);
    ASSERT_GT(got, 0) << "no file was made in the work folder";
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(events + at);
      const std::string name = event->len > 0 ? event->name : "";
      const size_t infix = name.find(".vorlix-work.");
      if (infix != std::string::npos) {
        parts.push_back(name.substr(infix + 13));
      }
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
    ASSERT_EQ(static_cast<size_t>(run) + 1, parts.size())
        << "one named work file a run";
  }
  close(watch);
  EXPECT_EQ(std::vector<std::string>{}, LeftBehind(folder));
  // Twelve letters of 36 each: two drawn at random share six places or
  // more about once in two million pairs.
  for (size_t a = 0; a < parts.size(); ++a) {
    EXPECT_EQ(12u, parts[a].size()) << parts[a];
    for (size_t b = a + 1; b < parts.size(); ++b) {
      size_t same = 0;
      for (size_t k = 0; k < 12 && k < parts[a].size() && k < parts[b].size();
           ++k) {
        same += parts[a][k] == parts[b][k] ? 1 : 0;
      }
      EXPECT_LE(same, 5u) << parts[a] << " and " << parts[b];
    }
  }
}

// A work folder given through a link to a folder that only root may enter,
// with a root file of the old work file's name there: another user's link
// is refused with code 4 and its reason, the run user's own is followed,
// and either way the root file and its folder stay as they were.
TEST_F(SafetyTest, LinkedWorkFolderNeverTouchesAFileThere) {
  const OtherUser other = FindOtherUser();
  const std::string rootOnly = dir_.File("rootonly");
  ASSERT_EQ(0, mkdir(rootOnly.c_str(), 0700));
  const std::string rootFile = rootOnly + "/" + kWorkFile;
  WriteFileBytes(rootFile, "root's own\r\n");
  AgeBy(rootFile, 3600);
  const std::string expected = Expected();
  for (const bool linkOfOther : {false, true}) {
    SCOPED_TRACE(linkOfOther ? "another user's link" : "the run user's link");
    if (linkOfOther && !other.available) {
      std::cout << "[  SKIPPED ] another user's link: needs root and a user "
                   "'nobody'\n";
      continue;
    }
    const std::string link = dir_.File("work");
    std::filesystem::remove(link);
    ASSERT_EQ(0, symlink(rootOnly.c_str(), link.c_str()));
    if (linkOfOther) {
      ASSERT_EQ(0, lchown(link.c_str(), other.uid, other.gid));
    }
    WriteFileBytes(dir_.File("HOTFILES.BBS"), kPrevious);
    AgeBy(dir_.File("HOTFILES.BBS"), 3600);
    const FileState bulletin = StateOf(dir_.File("HOTFILES.BBS"));
    const FileState before = StateOf(rootFile);
    Configure("HOTFILES.BBS", "work/");
    const ProgramResult run = Run(60);
    if (linkOfOther) {
      EXPECT_EQ(ExitWriteFailed, run.exitCode) << run.output;
      EXPECT_EQ(testing::WithFolder(
                    "vorlix: ERROR - TEMP file could not be written. "
                    "({here}/work: a symbolic link of another user)\n",
                    dir_.path()),
                run.standardError);
      EXPECT_TRUE(SameState(bulletin, StateOf(dir_.File("HOTFILES.BBS"))));
    } else {
      EXPECT_EQ(ExitSuccess, run.exitCode) << run.output;
      EXPECT_TRUE(
          BytesEqual(expected, ReadFileBytes(dir_.File("HOTFILES.BBS"))));
    }
    EXPECT_TRUE(SameState(before, StateOf(rootFile)));
    EXPECT_EQ(std::vector<std::string>{kWorkFile}, NamesIn(rootOnly));
  }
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
  settings.months = ReadMonths("3");
  settings.workFileName = dir.File(kWorkFile);
  class NullSink : public RecordSink {
   public:
    int Keep(int, const char*, size_t) override { return 0; }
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
  const Outcome outcome =
      ScanDownloadLog(settings, {1994, 12, 21}, sink, result);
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
  EXPECT_EQ(testing::WithFolder(
                "vorlix: ERROR - BULLETIN file could not be written. "
                "(bulletin.fifo in {here}: No such device or address)\n",
                dir_.path()),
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
  // A run writes nothing there and keeps its code; a text meant for the
  // reader that cannot reach it ends with exit code 4 where nothing else
  // failed.
  const std::vector<Case> kCases = {
      {"usage", {}, ExitWriteFailed},
      {"run", {"run.cfg"}, ExitSuccess},
      {"failed run", {"nothere.cfg"}, ExitCannotRead},
      {"check", {"--check", "run.cfg"}, ExitWriteFailed},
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

// Each stop signal in the middle of a run removes the temporary bulletin,
// leaves nothing of the work file, leaves the previous bulletin, and ends
// the process by the same signal.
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
      {SIGQUIT, false},
      {SIGUSR1, false},
      {SIGUSR2, false},
      {SIGALRM, false},
      {SIGXCPU, false},
      {SIGVTALRM, false},
      {SIGPROF, false},
      {SIGTERM, true},
      {SIGQUIT, true},
  };
  const std::string bulletin = dir_.File("HOTFILES.BBS");
  for (const Case& c : kCases) {
    SCOPED_TRACE(strsignal(c.signal) + std::string(c.duringHeader
                                                       ? " in the header"
                                                       : " in the scan"));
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
    const std::vector<std::string> namesBefore = NamesIn(dir_.path());
    RunningProgram program = StartProgramFile(
        dir_.path(), testing::ProgramWith({"run.cfg"}), options_);
    // Waits until the run holds the file that the signal must not leave:
    // the temporary bulletin by its name, the work file among the open
    // files of the process, since it has no name. Under an emulator the
    // header, read through before the bulletin is begun, takes seconds.
    bool seen = false;
    mode_t workMode = 0;
    for (int i = 0; i < 12000 && !seen; ++i) {
      if (c.duringHeader) {
        for (const std::string& name : LeftBehind(dir_.path())) {
          seen = seen || name.ends_with(".tmp");
        }
      } else {
        workMode = UnnamedFileMode(program.pid, dir_.path());
        seen = workMode != 0;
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
    EXPECT_EQ(namesBefore, NamesIn(dir_.path())) << "a file was left";
    EXPECT_TRUE(SameState(before, StateOf(bulletin)));
  }
}

// A log of downloads of today, for runs by the real clock: `lines` lines
// of `names` names, so that the scan, the tally and the bulletin each take
// a while.
std::string BusyLogOfToday(int lines, int names) {
  const std::string today = testing::TodayInLog();
  std::string log;
  for (int i = 0; i < lines; ++i) {
    log += "CALLER " + std::to_string(i % 53) + ",10:00," + today + ",(D),F" +
           std::to_string((i * 7919) % names) + ".ZIP,100,200\r\n";
  }
  return log;
}

// Each stop signal at random moments of 20 runs (3 under an emulator) on a
// large log and a large header: a run that the signal ends leaves nothing in
// its folder, not even a core file, and the previous bulletin exactly as it
// was, or the whole new one where the signal came after it was in place; one
// that ends before the signal comes has written the whole bulletin. Never half
// of one.
TEST_F(SafetyTest, StopSignalsAtAnyMomentLeaveNoPartialBulletin) {
  const int kSignals[] = {SIGINT,
                          SIGTERM,
                          SIGHUP,
                          SIGQUIT,
                          SIGUSR1,
                          SIGUSR2,
                          SIGALRM,
                          SIGXCPU,
                          SIGVTALRM,
                          SIGPROF};
  // Under an emulator a run takes seconds: fewer runs there.
  const int kRunsEach = std::string_view(VORLIX_EMULATOR).empty() ? 20 : 3;
  // A core file of a signal that came before the handlers would be left
  // in the folder; the program's own ending leaves none.
  rlimit savedCore{};
  ASSERT_EQ(0, getrlimit(RLIMIT_CORE, &savedCore));
  const rlimit noCore = {0, savedCore.rlim_max};
  ASSERT_EQ(0, setrlimit(RLIMIT_CORE, &noCore));
  WriteFileBytes(dir_.File("busy.log"), BusyLogOfToday(100000, 20000));
  std::string header;
  while (header.size() < (size_t{2} << 20)) {
    header += "@X0FA line of a long header\r\n";
  }
  WriteFileBytes(dir_.File("long.header"), header);
  Configure("HOTFILES.BBS", "", "busy.log", "long.header");
  const std::string bulletin = dir_.File("HOTFILES.BBS");
  auto runOnce = [&](int signal, std::chrono::microseconds delay) {
    RunningProgram program = StartProgramFile(
        dir_.path(), testing::ProgramWith({"run.cfg"}), options_);
    if (signal != 0) {
      std::this_thread::sleep_for(delay);
      kill(program.pid, signal);
    }
    return WaitForProgram(program, 120);
  };
  // How long a whole run takes, to spread the signals over it.
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(ExitSuccess, runOnce(0, {}).exitCode);
  const auto runTime = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now() - start);
  const std::string expected = ReadFileBytes(bulletin);
  std::mt19937 random(20261225);
  std::uniform_int_distribution<int64_t> moment(0, runTime.count() * 5 / 4);
  int stopped = 0;
  for (const int signal : kSignals) {
    for (int k = 0; k < kRunsEach; ++k) {
      const std::chrono::microseconds delay(moment(random));
      SCOPED_TRACE(strsignal(signal) + " after "s +
                   std::to_string(delay.count()) + " us");
      WriteFileBytes(bulletin, kPrevious);
      AgeBy(bulletin, 3600);
      const FileState before = StateOf(bulletin);
      const std::vector<std::string> namesBefore = NamesIn(dir_.path());
      const ProgramResult run = runOnce(signal, delay);
      ASSERT_FALSE(run.timedOut);
      if (run.signal == signal) {
        ++stopped;
        EXPECT_TRUE(SameState(before, StateOf(bulletin)) ||
                    ReadFileBytes(bulletin) == expected)
            << ReadFileBytes(bulletin).size() << " bytes of bulletin";
      } else {
        EXPECT_EQ(ExitSuccess, run.exitCode) << run.output;
        EXPECT_TRUE(BytesEqual(expected, ReadFileBytes(bulletin)));
      }
      EXPECT_EQ(namesBefore, NamesIn(dir_.path())) << "a file was left";
    }
  }
  ASSERT_EQ(0, setrlimit(RLIMIT_CORE, &savedCore));
  std::cout << stopped << " of " << std::size(kSignals) * kRunsEach
            << " runs stopped by their signal; a whole run takes "
            << runTime.count() << " us\n";
  EXPECT_GT(stopped, 0) << "no signal came during a run";
}

// Under a file-size limit (ulimit -f, LimitFSIZE=) a write past it fails
// instead of ending the process unseen: exit 4 with exactly the A1 line of
// the file being written, the previous bulletin as it was, nothing left.
TEST_F(SafetyTest, FileSizeLimitEndsWithCodeFourAndOneLine) {
  WriteFileBytes(dir_.File("many.log"),
                 testing::DistinctNamesLog(2000000, "12-20-94"));
  WriteFileBytes(dir_.File("long.header"), std::string(64 << 10, 'H') + "\r\n");
  struct Case {
    const char* label;
    const char* log;
    const char* header;
    long limit;  // bytes
    const char* diagnostic;
  };
  // Two million names pass the tally's memory and go to spill files of
  // megabytes beside the work file; the long header makes a bulletin of
  // more than 64 KB.
  const Case kCases[] = {
      {"the work file",
       "many.log",
       "header.txt",
       16 << 10,
       "vorlix: ERROR - TEMP file could not be written. "
       "(TMPHOT$$.$$$ in {here}: File too large)\n"},
      {"the bulletin",
       "download.log",
       "long.header",
       32 << 10,
       "vorlix: ERROR - BULLETIN file could not be written. "
       "(HOTFILES.BBS in {here}: File too large)\n"},
  };
  const std::string bulletin = dir_.File("HOTFILES.BBS");
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    WriteFileBytes(bulletin, kPrevious);
    AgeBy(bulletin, 3600);
    const FileState before = StateOf(bulletin);
    Configure("HOTFILES.BBS", "", c.log, c.header);
    const std::vector<std::string> namesBefore = NamesIn(dir_.path());
    options_.fileSizeLimit = c.limit;
    const ProgramResult run = Run(60);
    EXPECT_EQ(0, run.signal) << "ended by signal " << run.signal;
    EXPECT_EQ(ExitWriteFailed, run.exitCode) << run.output;
    EXPECT_EQ(testing::WithFolder(c.diagnostic, dir_.path()),
              run.standardError);
    EXPECT_TRUE(SameState(before, StateOf(bulletin)));
    EXPECT_EQ(namesBefore, NamesIn(dir_.path())) << "a file was left";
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
  for (int i = 0; i < 2000 && UnnamedFileMode(program.pid, dir_.path()) == 0;
       ++i) {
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
    const std::string unmeasurable =
        testing::PeakMemoryUnmeasurable("reading 4 GB takes minutes");
    if (!unmeasurable.empty()) {
      GTEST_SKIP() << unmeasurable;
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

// The check reads the header as a run does, a buffer at a time, and holds
// none of it: a 2 GiB header, one line of NULs, is counted within the
// bound. A sparse file reads fast; the time is shown.
TEST_F(MemoryBoundTest, CheckOfAHugeHeaderStaysWithinTheBound) {
  MakeSparseFile(dir_.File("huge.header"), off_t{2} << 30);
  WriteFileBytes(dir_.File("download.log"), DownloadOfToday());
  Configure("HOTFILES.BBS", "", "download.log", "huge.header");
  const auto start = std::chrono::steady_clock::now();
  RunningProgram program = StartProgramFile(
      dir_.path(), testing::ProgramWith({"--check", "run.cfg"}), options_);
  const ProgramResult run = WaitForProgram(program, 600);
  const std::chrono::duration<double> took =
      std::chrono::steady_clock::now() - start;
  EXPECT_EQ(ExitSuccess, run.exitCode) << run.output;
  EXPECT_NE(std::string::npos, run.standardOutput.find("\nheader: 1 lines\n"))
      << run.output;
  EXPECT_LT(run.peakKilobytes, kMemoryBoundKilobytes);
  std::cout << "check of a 2 GiB header: peak " << run.peakKilobytes << " KB, "
            << took.count() << " s\n";
  EXPECT_EQ(std::vector<std::string>{}, LeftBehind(dir_.path()));
  EXPECT_FALSE(testing::PathExists(dir_.File("HOTFILES.BBS")));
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

// A used configuration line longer than 4096 bytes as stored ends the run
// with code 5 at once, however long it is; one of 4096 bytes is read. A
// line that no run uses is read through, within the memory bound.
TEST_F(SafetyTest, ConfigurationLineOver4096BytesIsRefused) {
  WriteFileBytes(dir_.File("huge.cfg"), "Board\r\nOperator\r\n");
  {
    // Line 3 of a gigabyte: NUL bytes up to the end of the file.
    const int fd = open(dir_.File("huge.cfg").c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(0, ftruncate(fd, off_t{1} << 30));
    close(fd);
  }
  RunningProgram program = StartProgramFile(
      dir_.path(), testing::ProgramWith({"huge.cfg"}), options_);
  ProgramResult run = WaitForProgram(program, 60);
  EXPECT_EQ(ExitCannotRead, run.exitCode) << run.output;
  EXPECT_EQ(
      "vorlix: ERROR - CONFIG file could not be read. "
      "(huge.cfg: line 3 is longer than 4,096 bytes)\n",
      run.standardError);
  EXPECT_LT(run.peakKilobytes, kMemoryBoundKilobytes);
  const long long refusedAfter = run.bytesRead;

  // A gigabyte of NUL bytes as line 1: read through, and the run goes on
  // to find no line 3.
  MakeSparseFile(dir_.File("huge.cfg"), off_t{1} << 30);
  program = StartProgramFile(
      dir_.path(), testing::ProgramWith({"huge.cfg"}), options_);
  run = WaitForProgram(program, 120);
  EXPECT_EQ(ExitNoDownloadPath, run.exitCode) << run.output;
  EXPECT_EQ("vorlix: ERROR - DOWNLOAD.TXT path not specified.\n",
            run.standardError);
  EXPECT_LT(run.peakKilobytes, kMemoryBoundKilobytes);
  const long long readThrough = run.bytesRead;

  struct Case {
    size_t padding;  // spaces behind the bulletin name on line 4
    ExitCode code;
  };
  for (const Case& c :
       {Case{4096 - 12, ExitSuccess}, Case{4097 - 12, ExitCannotRead}}) {
    SCOPED_TRACE(c.padding);
    // Trimmed, the line is the same name; as stored it is longer.
    Configure("HOTFILES.BBS" + std::string(c.padding, ' '));
    run = Run();
    EXPECT_EQ(c.code, run.exitCode) << run.output;
  }

  // The refusal stops reading early: of the gigabyte behind line 3's start,
  // the run read no more than a few blocks (the program's loading aside),
  // where the run that reads line 1 through read all of it.
  if (refusedAfter < 0 || readThrough < 0) {
    GTEST_SKIP() << "the kernel keeps no count of the bytes a process reads "
                    "(/proc/PID/io)";
  }
  std::cout << "[   INFO   ] read " << refusedAfter << " bytes up to the "
            << "refusal, " << readThrough << " reading line 1 through\n";
  EXPECT_GE(readThrough, 1LL << 30);
  EXPECT_LT(refusedAfter, 1LL << 20) << "bytes read before the refusal";
}

// With less and less address space, a run either succeeds, or ends with
// code 4 and the A1 line of the file being made, or cannot even be loaded;
// it never aborts, and never leaves a file behind or a bulletin half
// written.
TEST_F(MemoryBoundTest, FailedAllocationEndsWithCodeFour) {
  WriteFileBytes(dir_.File("download.log"), DownloadOfToday());
  Configure("HOTFILES.BBS");
  const std::string bulletin = dir_.File("HOTFILES.BBS");
  RunningProgram plain = StartProgramFile(
      dir_.path(), testing::ProgramWith({"run.cfg"}), options_);
  ASSERT_EQ(ExitSuccess, WaitForProgram(plain, 30).exitCode);
  const std::string expected = ReadFileBytes(bulletin);
  int ranOutOfMemory = 0;
  for (long limit = 4 << 20; limit <= 12 << 20; limit += 128 << 10) {
    SCOPED_TRACE(limit);
    WriteFileBytes(bulletin, kPrevious);
    options_.addressSpaceLimit = limit;
    RunningProgram program = StartProgramFile(
        dir_.path(), testing::ProgramWith({"run.cfg"}), options_);
    const ProgramResult run = WaitForProgram(program, 30);
    EXPECT_EQ(0, run.signal) << run.output;
    EXPECT_EQ(std::vector<std::string>{}, LeftBehind(dir_.path()));
    if (run.exitCode == ExitWriteFailed) {
      ++ranOutOfMemory;
      // Before the configuration is read no file is named yet; the folder
      // is named where memory for its name is left.
      bool known = run.standardError ==
                   "vorlix: ERROR - TEMP file could not be written.\n";
      for (const char* folder : {"", " in {here}"}) {
        known = known ||
                run.standardError ==
                    testing::WithFolder(
                        "vorlix: ERROR - TEMP file could not be written. "
                        "(TMPHOT$$.$$$"s +
                            folder + ": Cannot allocate memory)\n",
                        dir_.path()) ||
                run.standardError ==
                    testing::WithFolder(
                        "vorlix: ERROR - BULLETIN file could not be written. "
                        "(HOTFILES.BBS"s +
                            folder + ": Cannot allocate memory)\n",
                        dir_.path());
      }
      EXPECT_TRUE(known) << run.standardError;
      EXPECT_EQ(kPrevious, ReadFileBytes(bulletin));
    } else if (run.exitCode == ExitSuccess) {
      EXPECT_TRUE(BytesEqual(expected, ReadFileBytes(bulletin)));
    } else {
      EXPECT_EQ(127, run.exitCode) << "not loaded, or " << run.output;
    }
  }
  EXPECT_GT(ranOutOfMemory, 0) << "no limit made an allocation fail";
}

// With less and less address space, a run on a large log read on eight
// threads meets threads that cannot start and allocations that fail on
// several threads at once. It goes on with the threads it has or ends
// with code 4 or 5 and exactly one line on standard error: never an
// abort, two messages run together, a file left or a bulletin half
// written.
TEST_F(MemoryBoundTest, AddressSpaceLimitOnThreadsGivesOneLine) {
  WriteFileBytes(dir_.File("busy.log"), BusyLogOfToday(200000, 20000));
  Configure("HOTFILES.BBS", "", "busy.log");
  const std::string bulletin = dir_.File("HOTFILES.BBS");
  setenv("VORLIX_THREADS", "8", 1);
  setenv("VORLIX_THREAD_MIN_BYTES", "0", 1);
  auto runWithin = [&](long limit, const std::vector<std::string>& args) {
    options_.addressSpaceLimit = limit;
    RunningProgram program =
        StartProgramFile(dir_.path(), testing::ProgramWith(args), options_);
    return WaitForProgram(program, 60);
  };
  ASSERT_EQ(ExitSuccess, runWithin(-1, {"run.cfg"}).exitCode);
  const std::string expected = ReadFileBytes(bulletin);
  // Below some limit the program cannot even be loaded; the sweep starts
  // above it.
  long loads = 1 << 20;
  while (loads < (64 << 20) && runWithin(loads, {"--version"}).exitCode != 0) {
    loads += 256 << 10;
  }
  int failed = 0;
  int succeeded = 0;
  for (long limit = loads + (512 << 10); limit <= loads + (120 << 20);
       limit += 1 << 20) {
    SCOPED_TRACE(limit);
    WriteFileBytes(bulletin, kPrevious);
    const std::vector<std::string> namesBefore = NamesIn(dir_.path());
    const ProgramResult run = runWithin(limit, {"run.cfg"});
    EXPECT_EQ(0, run.signal) << run.output;
    EXPECT_EQ(namesBefore, NamesIn(dir_.path())) << "a file was left";
    if (run.exitCode == ExitSuccess) {
      ++succeeded;
      EXPECT_TRUE(BytesEqual(expected, ReadFileBytes(bulletin)));
      EXPECT_EQ("", run.standardError);
      continue;
    }
    ++failed;
    EXPECT_TRUE(run.exitCode == ExitWriteFailed ||
                run.exitCode == ExitCannotRead)
        << run.output;
    EXPECT_EQ(
        1, std::count(run.standardError.begin(), run.standardError.end(), '\n'))
        << run.standardError;
    EXPECT_TRUE(run.standardError.starts_with("vorlix: ERROR - "))
        << run.standardError;
    EXPECT_EQ(std::string::npos, run.standardError.find("vorlix: ", 1))
        << run.standardError;
    EXPECT_EQ(kPrevious, ReadFileBytes(bulletin));
  }
  unsetenv("VORLIX_THREADS");
  unsetenv("VORLIX_THREAD_MIN_BYTES");
  std::cout << failed << " runs failed and " << succeeded
            << " succeeded above a load limit of " << loads << " bytes\n";
  EXPECT_GT(failed, 0) << "no limit made the run fail";
  EXPECT_GT(succeeded, 0) << "no limit let the run through";
}

}  // namespace
}  // namespace vorlix
