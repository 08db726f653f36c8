// Whole runs of the real program under faults: paths that cannot be written,
// a full disk, files that cannot be read, logs with odd bytes and line ends,
// and a log that grows while it is read. Every run must end with its exit
// code, leave no temporary or work file behind, and leave the files it only
// reads, and a previous bulletin it could not replace, exactly as they were.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "driver/end_run.h"
#include "driver/run_screen.h"
#include "outcome_lines.h"
#include "run_util.h"

namespace vorlix {
namespace {

using testing::BytesEqual;
using testing::ConfigBytes;
using testing::FileState;
using testing::PathExists;
using testing::ReadFileBytes;
using testing::RunVorlix;
using testing::SameState;
using testing::StateOf;
using testing::TempDir;
using testing::WriteFileBytes;

using namespace std::string_literals;

// Every run is made on 21 December 1994 and looks back 90 days.
constexpr const char* kRunDate = "1994-12-21";
constexpr std::string_view kWorkFile = "TMPHOT$$.$$$";
const std::string kHeader = "@X0EHot files of the week\r\n\r\n";
const std::string kPreviousBulletin =
    "@X0Clast week's bulletin\r\n\xDA\xC4\xBF\r\n";

// One download log line: "USER,10:00,12-20-94,(D),GAME.ZIP,100,200" CR LF.
std::string Download(std::string_view name, std::string_view date = "12-20-94",
                     std::string_view end = "\r\n") {
  return "USER,10:00,"s + std::string(date) + ",(D)," + std::string(name) +
         ",100,200" + std::string(end);
}

std::string Repeated(const std::string& text, int times) {
  std::string bytes;
  for (int i = 0; i < times; ++i) {
    bytes += text;
  }
  return bytes;
}

// Sets the file's times to a fixed moment long past, so that any write by
// the run shows in the modification time however coarse the clock is.
void AgeFile(const std::string& path) {
  const timespec past[2] = {{978307200, 123456789}, {978307200, 123456789}};
  ASSERT_EQ(0, utimensat(AT_FDCWD, path.c_str(), past, 0)) << path;
}

// Files that a run must leave as they were: bytes and modification time.
class Untouched {
 public:
  void Add(const std::string& path) {
    AgeFile(path);
    files_.emplace_back(path, StateOf(path));
  }
  void Check() const {
    for (const auto& [path, state] : files_) {
      EXPECT_TRUE(SameState(state, StateOf(path))) << path << " was changed";
    }
  }

 private:
  std::vector<std::pair<std::string, FileState>> files_;
};

// Returns the temporary files ("*.tmp") and work files anywhere below `dir`.
std::vector<std::string> LeftBehind(const std::string& dir) {
  std::vector<std::string> found;
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator(dir, error);
       !error && it != std::filesystem::recursive_directory_iterator();
       it.increment(error)) {
    const std::string name = it->path().filename().string();
    const bool temporary =
        name.size() >= 4 && name.compare(name.size() - 4, 4, ".tmp") == 0;
    if (temporary || name.find(kWorkFile) != std::string::npos) {
      found.push_back(it->path().string());
    }
  }
  EXPECT_FALSE(error) << dir << ": " << error.message();
  return found;
}

// Gives a path a mode for the length of a scope, and its own mode back at
// the end, so that the test can read it and remove its folder.
class ScopedMode {
 public:
  ScopedMode(std::string path, mode_t mode) : path_(std::move(path)) {
    struct stat info {};
    EXPECT_EQ(0, stat(path_.c_str(), &info)) << path_;
    mode_ = info.st_mode & 07777;
    EXPECT_EQ(0, chmod(path_.c_str(), mode)) << path_;
  }
  ~ScopedMode() { chmod(path_.c_str(), mode_); }
  ScopedMode(const ScopedMode&) = delete;
  ScopedMode& operator=(const ScopedMode&) = delete;

 private:
  std::string path_;
  mode_t mode_ = 0777;
};

// Finds the user to run as so that permission bits apply: "nobody" when the
// tests run as root, the current user otherwise. Returns false when the
// tests run as root and there is no such user.
bool FindUnprivilegedUser(int& user) {
  user = geteuid() == 0 ? testing::NobodyUid() : -1;
  return geteuid() != 0 || user >= 0;
}

// One ranked line of the bulletin's table.
struct Ranked {
  std::string name;   // the 12 bytes of the name cell
  int64_t count = 0;  // 0 for a blank cell, as 1000 and more show; -1 for "%"
};

// Returns the name padded with spaces to a name cell's 12 bytes, or cut.
std::string NameCell(std::string_view name) {
  std::string cell(name.substr(0, 12));
  cell.resize(12, ' ');
  return cell;
}

int64_t CountFromCell(std::string_view cell) {
  int64_t value = 0;
  for (const char c : cell) {
    if (c == '%') {
      return -1;
    }
    if (c >= '0' && c <= '9') {
      value = value * 10 + (c - '0');
    }
  }
  return value;
}

// Returns ranks 1 to 30 of the bulletin's table, read from its rows
// "      @X07|@X0A  1@X07|@X0EGAME.ZIP    @X07|@X0F   3@X07|...", or fewer
// when the table does not have that layout.
std::vector<Ranked> ReadRanking(std::string_view bulletin) {
  constexpr std::string_view kRowStart = "      @X07\xB3";
  constexpr std::string_view kBar = "@X07\xB3";
  constexpr size_t kGroupWidth = 4 + 3 + 5 + 4 + 12 + 5 + 4 + 4 + 5;
  std::vector<Ranked> ranks(31);
  int found = 0;
  size_t at = 0;
  while (at < bulletin.size()) {
    size_t end = bulletin.find("\r\n", at);
    if (end == std::string_view::npos) {
      end = bulletin.size();
    }
    const std::string_view line = bulletin.substr(at, end - at);
    at = end + 2;
    if (line.substr(0, kRowStart.size()) != kRowStart ||
        line.size() != kRowStart.size() + 3 * kGroupWidth ||
        line.substr(kRowStart.size() + 4, 3) == "Num") {
      continue;
    }
    for (size_t group = 0; group < 3; ++group) {
      const std::string_view cells =
          line.substr(kRowStart.size() + group * kGroupWidth, kGroupWidth);
      if (cells.substr(0, 4) != "@X0A" || cells.substr(7, 5) != kBar ||
          cells.substr(12, 4) != "@X0E" || cells.substr(28, 5) != kBar ||
          cells.substr(33, 4) != "@X0F" || cells.substr(41, 5) != kBar) {
        return {};
      }
      const int64_t rank = CountFromCell(cells.substr(4, 3));
      if (rank < 1 || rank > 30 || !ranks[rank].name.empty()) {
        return {};
      }
      ranks[rank] = {std::string(cells.substr(16, 12)),
                     CountFromCell(cells.substr(37, 4))};
      ++found;
    }
  }
  if (found != 30) {
    return {};
  }
  ranks.erase(ranks.begin());
  return ranks;
}

// Checks that the bulletin ranks exactly `expected`, in that order, and
// leaves the ranks behind them blank.
void ExpectRanking(const std::vector<Ranked>& expected,
                   std::string_view bulletin) {
  const std::vector<Ranked> ranking = ReadRanking(bulletin);
  ASSERT_EQ(30u, ranking.size()) << "the bulletin has no table of 30 ranks";
  for (size_t i = 0; i < ranking.size(); ++i) {
    const Ranked want = i < expected.size() ? Ranked{NameCell(expected[i].name),
                                                     expected[i].count}
                                            : Ranked{NameCell(""), 0};
    EXPECT_TRUE(BytesEqual(want.name, ranking[i].name)) << "rank " << i + 1;
    EXPECT_EQ(want.count, ranking[i].count) << "rank " << i + 1;
  }
}

// Returns the count that the bulletin shows for `name`, or -2 when the name
// is not ranked.
int64_t RankedCount(const std::vector<Ranked>& ranking, std::string_view name) {
  for (const Ranked& entry : ranking) {
    if (entry.name == NameCell(name)) {
      return entry.count;
    }
  }
  return -2;
}

// Paths that cannot be used: missing folders, files where folders should be
// and folders where files should be.
TEST(UnusablePath, EndsTheRunAndLeavesEverythingAsItWas) {
  // Each case's exit code and line are testing::OutcomeOf(label).
  struct Case {
    const char* label;
    std::string_view log;
    std::string_view bulletin;
    std::string_view workPrefix;
    const char* configArgument;
  };
  const Case kCases[] = {
      {"bulletin in a missing folder",
       "download.log",
       "nodir/HOTFILES.BBS",
       "",
       "run.cfg"},
      {"bulletin below a regular file",
       "download.log",
       "download.log/HOTFILES.BBS",
       "",
       "run.cfg"},
      {"bulletin path is a folder", "download.log", "olddir", "", "run.cfg"},
      {"work file in a missing folder",
       "download.log",
       "HOTFILES.BBS",
       "nodir/",
       "run.cfg"},
      {"work file below a regular file",
       "download.log",
       "HOTFILES.BBS",
       "download.log/",
       "run.cfg"},
      {"log path is a folder", "logdir", "HOTFILES.BBS", "", "run.cfg"},
      {"configuration path is a folder",
       "download.log",
       "HOTFILES.BBS",
       "",
       "cfgdir"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    const testing::OutcomeLine expected = testing::OutcomeOf(c.label);
    TempDir dir;
    WriteFileBytes(dir.File("run.cfg"),
                   ConfigBytes(c.log, c.bulletin, "header.txt", c.workPrefix));
    WriteFileBytes(dir.File("download.log"), Download("GAME.ZIP"));
    WriteFileBytes(dir.File("header.txt"), kHeader);
    for (const char* folder : {"logdir", "cfgdir", "olddir"}) {
      ASSERT_EQ(0, mkdir(dir.File(folder).c_str(), 0777)) << folder;
    }
    WriteFileBytes(dir.File("olddir/HOTFILES.BBS"), kPreviousBulletin);
    Untouched untouched;
    for (const char* file :
         {"run.cfg", "download.log", "header.txt", "olddir/HOTFILES.BBS"}) {
      untouched.Add(dir.File(file));
    }

    const testing::ProgramResult run =
        RunVorlix(dir.path(), {c.configArgument}, kRunDate);

    EXPECT_EQ(expected.code, run.exitCode) << run.output;
    // The usage text shows when no configuration file is there at all.
    const bool usage = c.configArgument != std::string_view("run.cfg");
    EXPECT_TRUE(BytesEqual(usage ? UsageText() : "", run.standardOutput));
    EXPECT_EQ(testing::WithFolder(std::string(expected.line), dir.path()),
              run.standardError);
    EXPECT_EQ(std::vector<std::string>{}, LeftBehind(dir.path()));
    EXPECT_FALSE(PathExists(dir.File("HOTFILES.BBS")));
    EXPECT_FALSE(PathExists(dir.File("nodir")));
    untouched.Check();
  }
}

// Files and folders that an unprivileged run may not write or read. As root
// the permission bits would not stop the run, so it is made as "nobody".
TEST(Permissions, RefusedAccessEndsTheRunWithItsCode) {
  int user = -1;
  if (!FindUnprivilegedUser(user)) {
    GTEST_SKIP() << "running as root and there is no user 'nobody' to run as";
  }
  // Each case's exit code and line are testing::OutcomeOf(label).
  struct Case {
    const char* label;
    std::string_view bulletin;
    std::string_view workPrefix;
    const char* unreadable;  // made mode 000, or nullptr
    std::string_view log = "download.log";  // line 3
  };
  const Case kCases[] = {
      {"bulletin in a folder without write permission",
       "ro/HOTFILES.BBS",
       "",
       nullptr},
      {"work file in a folder without write permission",
       "HOTFILES.BBS",
       "ro/",
       nullptr},
      {"log that cannot be read", "HOTFILES.BBS", "", "download.log"},
      // The match is named with the error of its open.
      {"match of a pattern that cannot be read", "HOTFILES.BBS", "",
       "download.log", "download.lo*"},
      {"configuration that cannot be read", "HOTFILES.BBS", "", "run.cfg"},
      {"header that cannot be read", "HOTFILES.BBS", "", "header.txt"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    const testing::OutcomeLine expected = testing::OutcomeOf(c.label);
    TempDir dir;
    WriteFileBytes(
        dir.File("run.cfg"),
        ConfigBytes(c.log, c.bulletin, "header.txt", c.workPrefix));
    WriteFileBytes(dir.File("download.log"), Download("GAME.ZIP"));
    WriteFileBytes(dir.File("header.txt"), kHeader);
    ASSERT_EQ(0, mkdir(dir.File("ro").c_str(), 0777));
    WriteFileBytes(dir.File("ro/HOTFILES.BBS"), kPreviousBulletin);
    // Writable itself, so that the folder alone stands in the way.
    ASSERT_EQ(0, chmod(dir.File("ro/HOTFILES.BBS").c_str(), 0666));
    Untouched untouched;
    for (const char* file :
         {"run.cfg", "download.log", "header.txt", "ro/HOTFILES.BBS"}) {
      untouched.Add(dir.File(file));
    }
    {
      const ScopedMode readOnly(dir.File("ro"), 0555);  // entered, not written
      std::optional<ScopedMode> noAccess;
      if (c.unreadable != nullptr) {
        noAccess.emplace(dir.File(c.unreadable), 0);
      }
      dir.LetAllWrite();
      const testing::ProgramResult run =
          RunVorlix(dir.path(), {"run.cfg"}, kRunDate, user);
      EXPECT_EQ(expected.code, run.exitCode) << run.output;
      EXPECT_EQ("", run.standardOutput);
      EXPECT_EQ(testing::WithFolder(std::string(expected.line), dir.path()),
                run.standardError);
    }
    EXPECT_EQ(std::vector<std::string>{}, LeftBehind(dir.path()));
    EXPECT_FALSE(PathExists(dir.File("HOTFILES.BBS")));
    untouched.Check();
  }
}

// A header that is there but cannot be read ends the run before the
// bulletin is begun: last week's bulletin stays.
TEST(Permissions, UnreadableHeaderEndsTheRunAndLeavesTheOldBulletin) {
  int user = -1;
  if (!FindUnprivilegedUser(user)) {
    GTEST_SKIP() << "running as root and there is no user 'nobody' to run as";
  }
  TempDir dir;
  dir.LetAllWrite();
  WriteFileBytes(dir.File("run.cfg"),
                 ConfigBytes("download.log", "HOTFILES.BBS", "header.txt"));
  WriteFileBytes(dir.File("download.log"), Download("GAME.ZIP"));
  WriteFileBytes(dir.File("header.txt"), kHeader);
  WriteFileBytes(dir.File("HOTFILES.BBS"), kPreviousBulletin);
  ASSERT_EQ(0, chmod(dir.File("HOTFILES.BBS").c_str(), 0666));
  Untouched untouched;
  for (const char* file :
       {"run.cfg", "download.log", "header.txt", "HOTFILES.BBS"}) {
    untouched.Add(dir.File(file));
  }
  {
    const ScopedMode noAccess(dir.File("header.txt"), 0);
    const testing::ProgramResult run =
        RunVorlix(dir.path(), {"run.cfg"}, kRunDate, user);
    const testing::OutcomeLine expected =
        testing::OutcomeOf("header that cannot be read");
    EXPECT_EQ(expected.code, run.exitCode) << run.output;
    EXPECT_EQ("", run.standardOutput);
    EXPECT_EQ(testing::WithFolder(std::string(expected.line), dir.path()),
              run.standardError);
  }
  EXPECT_EQ(std::vector<std::string>{}, LeftBehind(dir.path()));
  untouched.Check();
}

// A header that names no file, or no regular file (a FIFO, /dev/null, a
// folder), is no header: the bulletin is the same as with a header, only
// without its lines in front.
TEST(Header, NoRegularFileGivesABulletinWithoutHeaderLines) {
  struct Case {
    const char* label;
    std::string_view headerPath;  // line 5
    mode_t make;                  // what the test makes at "header.txt": a
                                  // regular file, a FIFO, a folder; 0 none
  };
  const Case kCases[] = {
      {"a regular file", "header.txt", S_IFREG},
      {"no such file", "header.txt", 0},
      {"a missing folder", "nodir/header.txt", 0},
      {"a FIFO", "header.txt", S_IFIFO},
      {"a folder", "header.txt", S_IFDIR},
      {"/dev/null", "/dev/null", 0},
  };
  const std::string log =
      Download("GAME.ZIP") + Download("GAME.ZIP") + Download("NEWS.TXT");
  std::string withHeader;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    WriteFileBytes(dir.File("run.cfg"),
                   ConfigBytes("download.log", "HOTFILES.BBS", c.headerPath));
    WriteFileBytes(dir.File("download.log"), log);
    const std::string header = dir.File("header.txt");
    if (c.make == S_IFREG) {
      WriteFileBytes(header, kHeader);
    } else if (c.make == S_IFIFO) {
      ASSERT_EQ(0, mkfifo(header.c_str(), 0666)) << std::strerror(errno);
    } else if (c.make == S_IFDIR) {
      ASSERT_EQ(0, mkdir(header.c_str(), 0777)) << std::strerror(errno);
    }
    const testing::ProgramResult run =
        RunVorlix(dir.path(), {"run.cfg"}, kRunDate);
    EXPECT_EQ(ExitSuccess, run.exitCode) << run.output;
    EXPECT_EQ("", run.output);
    EXPECT_EQ(std::vector<std::string>{}, LeftBehind(dir.path()));
    const std::string bulletin = ReadFileBytes(dir.File("HOTFILES.BBS"));
    ExpectRanking({{"GAME.ZIP", 2}, {"NEWS.TXT", 1}}, bulletin);
    if (c.make == S_IFREG) {
      ASSERT_EQ(kHeader, bulletin.substr(0, kHeader.size()));
      withHeader = bulletin;
    } else {
      ASSERT_FALSE(withHeader.empty());
      EXPECT_TRUE(BytesEqual(withHeader.substr(kHeader.size()), bulletin));
    }
  }
}

// Under every limit on open files, from one that lets no file open to one
// that lets the run through, the run ends with its code and one line, and
// a run that cannot finish leaves last week's bulletin and nothing else.
TEST(FileLimit, EveryLimitEndsTheRunCleanly) {
  if (testing::kAddressSanitizer) {
    GTEST_SKIP() << testing::kSanitizerDescriptors;
  }
  bool finished = false;
  // An emulated run's emulator holds descriptors of its own.
  const long mostLimit = std::string_view(VORLIX_EMULATOR).empty() ? 16 : 32;
  for (long limit = 3; limit <= mostLimit && !finished; ++limit) {
    SCOPED_TRACE("RLIMIT_NOFILE " + std::to_string(limit));
    TempDir dir;
    WriteFileBytes(dir.File("run.cfg"),
                   ConfigBytes("download.log", "HOTFILES.BBS", "header.txt"));
    WriteFileBytes(dir.File("download.log"), Download("GAME.ZIP"));
    WriteFileBytes(dir.File("header.txt"), kHeader);
    WriteFileBytes(dir.File("HOTFILES.BBS"), kPreviousBulletin);
    Untouched inputs;
    for (const char* file : {"run.cfg", "download.log", "header.txt"}) {
      inputs.Add(dir.File(file));
    }
    const FileState previous = StateOf(dir.File("HOTFILES.BBS"));
    testing::StartOptions options;
    options.fileLimit = limit;
    testing::RunningProgram program = testing::StartProgramFile(
        dir.path(), testing::VorlixCommand({"run.cfg"}, kRunDate), options);
    const testing::ProgramResult run = testing::WaitForProgram(program, 60);
    // A limit below what the date wrapper needs stops it before the run.
    if (run.exitCode != ExitSuccess && run.exitCode != ExitWriteFailed &&
        run.exitCode != ExitCannotRead) {
      EXPECT_EQ(std::string::npos, run.standardError.find("vorlix:"))
          << run.output;
    } else if (run.exitCode == ExitSuccess) {
      finished = true;
      EXPECT_EQ("", run.output);
      EXPECT_EQ(
          kHeader,
          ReadFileBytes(dir.File("HOTFILES.BBS")).substr(0, kHeader.size()));
    } else {
      EXPECT_TRUE(run.standardError.starts_with("vorlix: ERROR - ") &&
                  run.standardError.find('\n') == run.standardError.size() - 1)
          << run.standardError;
      EXPECT_TRUE(SameState(previous, StateOf(dir.File("HOTFILES.BBS"))));
    }
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(0, run.signal);
    EXPECT_EQ(std::vector<std::string>{}, LeftBehind(dir.path()));
    inputs.Check();
  }
  EXPECT_TRUE(finished) << "no limit up to " << mostLimit
                        << " open files let the run through";
}

// A small file system, filled to the last byte before the run.
class FullDiskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) {
      GTEST_SKIP() << "mounting a small tmpfs needs root";
    }
    mountPoint_ = dir_.File("full");
    ASSERT_EQ(0, mkdir(mountPoint_.c_str(), 0755));
    if (mount("tmpfs", mountPoint_.c_str(), "tmpfs", 0, "size=64k,mode=0755") !=
        0) {
      GTEST_SKIP() << "cannot mount a tmpfs on " << mountPoint_ << ": "
                   << std::strerror(errno);
    }
    mounted_ = true;
    WriteFileBytes(dir_.File("download.log"),
                   Repeated(Download("GAME.ZIP"), 200) + Download("NEWS.TXT"));
    WriteFileBytes(dir_.File("header.txt"), kHeader);
  }

  void TearDown() override {
    if (mounted_ && umount(mountPoint_.c_str()) != 0) {
      ADD_FAILURE() << "cannot unmount " << mountPoint_ << ": "
                    << std::strerror(errno);
      umount2(mountPoint_.c_str(), MNT_DETACH);
    }
  }

  // Writes a filler file until the file system has no room left.
  void FillUp() {
    const std::string filler = mountPoint_ + "/filler";
    const int fd = open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    const std::string block(4096, 'F');
    while (write(fd, block.data(), block.size()) > 0) {
    }
    while (write(fd, block.data(), 1) > 0) {
    }
    const int error = errno;
    close(fd);
    ASSERT_EQ(ENOSPC, error) << std::strerror(error);
    struct statvfs space;
    ASSERT_EQ(0, statvfs(mountPoint_.c_str(), &space));
    ASSERT_EQ(0u, space.f_bavail) << "the file system still has room";
  }

  // Runs the program with lines 4 and 7 as given, and checks what every
  // failed run must: the exit code and the line of the outcome `fixture`
  // (testing::OutcomeOf), the read files as they were, and nothing left
  // behind on either file system.
  void ExpectRunFails(std::string_view bulletin, std::string_view workPrefix,
                      Untouched& untouched, std::string_view fixture) {
    WriteFileBytes(
        dir_.File("run.cfg"),
        ConfigBytes("download.log", bulletin, "header.txt", workPrefix));
    for (const char* file : {"run.cfg", "download.log", "header.txt"}) {
      untouched.Add(dir_.File(file));
    }
    const testing::ProgramResult run =
        RunVorlix(dir_.path(), {"run.cfg"}, kRunDate);
    const testing::OutcomeLine expected = testing::OutcomeOf(fixture);
    EXPECT_EQ(expected.code, run.exitCode) << run.output;
    EXPECT_EQ("", run.standardOutput);
    EXPECT_EQ(testing::WithFolder(std::string(expected.line), dir_.path()),
              run.standardError);
    EXPECT_EQ(std::vector<std::string>{}, LeftBehind(dir_.path()));
    untouched.Check();
  }

  TempDir dir_;
  std::string mountPoint_;
  bool mounted_ = false;
};

TEST_F(FullDiskTest, BulletinThatDoesNotFitLeavesThePreviousOne) {
  WriteFileBytes(mountPoint_ + "/HOTFILES.BBS", kPreviousBulletin);
  Untouched untouched;
  untouched.Add(mountPoint_ + "/HOTFILES.BBS");
  FillUp();
  ExpectRunFails("full/HOTFILES.BBS", "", untouched, "bulletin on a full disk");
  EXPECT_TRUE(BytesEqual(kPreviousBulletin,
                         ReadFileBytes(mountPoint_ + "/HOTFILES.BBS")));
}

// The names are counted in memory: a log of few names takes no room in
// line 7's folder, and a full one stops no run. Names past the tally's
// memory need spill files beside the work file, which do not fit: the run
// ends with exit code 4 and leaves nothing.
TEST_F(FullDiskTest, WorkFileThatDoesNotFitIsRemoved) {
  FillUp();
  WriteFileBytes(dir_.File("run.cfg"),
                 ConfigBytes("download.log", "HOTFILES.BBS", "header.txt",
                             "full/"));
  const testing::ProgramResult few =
      RunVorlix(dir_.path(), {"run.cfg"}, kRunDate);
  EXPECT_EQ(ExitSuccess, few.exitCode) << few.output;
  EXPECT_EQ("", few.standardError);
  EXPECT_TRUE(PathExists(dir_.File("HOTFILES.BBS")));
  EXPECT_EQ(std::vector<std::string>{}, LeftBehind(dir_.path()));
  std::filesystem::remove(dir_.File("HOTFILES.BBS"));
  WriteFileBytes(dir_.File("download.log"),
                 testing::DistinctNamesLog(2000000, "12-20-94"));
  Untouched untouched;
  ExpectRunFails("HOTFILES.BBS", "full/", untouched, "work file on a full disk");
  EXPECT_FALSE(PathExists(dir_.File("HOTFILES.BBS")));
}

// Logs whose bytes and line ends are unusual. A line ends at CR LF, at a
// CR alone or at an LF alone.
TEST(OddLog, EndsWithTheCodeItsContentGivesAndRanksItsNames) {
  struct Case {
    const char* label;
    std::string log;
    int code;
    std::vector<Ranked> ranking;  // when the code is 0
    std::string reason = {};      // of the line on standard error, when 3
  };
  const std::string kTenMegabytes(size_t{10} << 20, 'x');
  const std::vector<Case> kCases = {
      {"NUL bytes in the fields and in the marker",
       "JO\0HN,10:00,12-20-94,(D),A\0B.ZIP,1,2\r\n"s + Download("A\0B.ZIP"s) +
           Download("PLAIN.ZIP") +
           "JOHN,10:00,12-20-94,(\0D),SKIP.ZIP,1,2\r\n"s + "\0\0\0\r\n"s,
       ExitSuccess,
       // Counted by its bytes, the NUL shown as a space.
       {{"A B.ZIP", 2}, {"PLAIN.ZIP", 1}}},
      {"nothing but NUL bytes",
       std::string(4096, '\0'),
       ExitNoFilesFound,
       {},
       "1 line, none marked \"(D)\""},
      {"bytes of 128 and more, copied as they are",
       Repeated(Download("\x80\xE9"
                         "T\xFF"
                         ".ZIP"),
                4) +
           Repeated(Download(std::string(14, '\xC4')), 3) +
           Download("PLAIN.ZIP") +
           Repeated("\xFF\xFE,10:00,12-20-94,(D),\xB3\xDA"
                    "DATE.ZIP,1\xFF\r\n",
                    2) +
           Download("HIGHDATE.ZIP", "12-20-9\xB4"),
       ExitSuccess,
       {{"\x80\xE9"
         "T\xFF"
         ".ZIP",
         4},
        {std::string(12, '\xC4'), 3},
        {"\xB3\xDA"
         "DATE.ZIP",
         2},
        {"PLAIN.ZIP", 1}}},
      {"a line of 10 MB, and a name of 10 MB",
       Download("HUGE.ZIP", "12-20-94", "," + kTenMegabytes + "\r\n") +
           Repeated(Download("AFTER.ZIP"), 3) +
           Download(std::string(size_t{10} << 20, 'N')) + Download("HUGE.ZIP"),
       ExitSuccess,
       {{"AFTER.ZIP", 3}, {"HUGE.ZIP", 2}, {"NNNNNNNNNNNN", 1}}},
      {"a last line without a line end",
       Repeated(Download("ONE.ZIP"), 2) + Download("LAST.ZIP", "12-21-94", ""),
       ExitSuccess,
       {{"ONE.ZIP", 2}, {"LAST.ZIP", 1}}},
      {"no line end at all",
       Download("SOLE.ZIP", "12-21-94", ""),
       ExitSuccess,
       {{"SOLE.ZIP", 1}}},
      {"no line end at all, and the one entry too old",
       Download("SOLE.ZIP", "09-21-94", ""),
       ExitNoFilesFound,
       {},
       "1 download entry, none within the 90-day window; 1 dated before "
       "09-22-1994"},
      // A CR alone ends a line, and the next starts right behind it.
      {"CRs only",
       Repeated(Download("A.ZIP", "12-20-94", "\r"), 3) +
           Download("B.ZIP", "12-20-94", "\r"),
       ExitSuccess,
       {{"A.ZIP", 3}, {"B.ZIP", 1}}},
      {"CRs only, each line beginning with a comma",
       Repeated(",10:00,12-20-94,(D),A.ZIP,1,2\r", 3),
       ExitSuccess,
       {{"A.ZIP", 3}}},
      // An LF alone ends a line as well.
      {"LFs only",
       Download("A.ZIP", "12-20-94", "\n") +
           Repeated(Download("B.ZIP", "12-20-94", "\n"), 2),
       ExitSuccess,
       {{"B.ZIP", 2}, {"A.ZIP", 1}}},
      {"LFs only, the first entry too old",
       Download("OLD.ZIP", "09-21-94", "\n") +
           Download("NEW.ZIP", "12-20-94", "\n"),
       ExitSuccess,
       {{"NEW.ZIP", 1}}},
      {"LF lines appended to CR LF lines",
       Repeated(Download("DOS.ZIP"), 2) +
           Repeated(Download("UNIX.ZIP", "12-20-94", "\n"), 3) +
           Repeated(Download("DOS.ZIP"), 2),
       ExitSuccess,
       {{"DOS.ZIP", 4}, {"UNIX.ZIP", 3}}},
      {"an empty log", "", ExitNoFilesFound, {}, "empty"},
      {"line ends only",
       "\r\n\r\n\n\n\r\r",
       ExitNoFilesFound,
       {},
       "6 lines, none marked \"(D)\""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    WriteFileBytes(dir.File("run.cfg"),
                   ConfigBytes("download.log", "HOTFILES.BBS", "header.txt"));
    WriteFileBytes(dir.File("download.log"), c.log);
    WriteFileBytes(dir.File("header.txt"), kHeader);
    Untouched untouched;
    for (const char* file : {"run.cfg", "download.log", "header.txt"}) {
      untouched.Add(dir.File(file));
    }

    const testing::ProgramResult run =
        RunVorlix(dir.path(), {"run.cfg"}, kRunDate);

    EXPECT_EQ(c.code, run.exitCode) << run.output;
    EXPECT_EQ("", run.standardOutput);
    EXPECT_EQ(c.code == ExitSuccess
                  ? ""
                  : "vorlix: ERROR - No files found in date range. "
                    "(download.log: " +
                        c.reason + ")\n",
              run.standardError);
    EXPECT_EQ(std::vector<std::string>{}, LeftBehind(dir.path()));
    untouched.Check();
    EXPECT_EQ(c.code == ExitSuccess, PathExists(dir.File("HOTFILES.BBS")));
    if (c.code == ExitSuccess) {
      ExpectRanking(c.ranking, ReadFileBytes(dir.File("HOTFILES.BBS")));
    }
  }
}

// A child that appends `line` to the file `path` a thousand times a second,
// 900 times in all, and then waits to be killed: often enough that lines
// arrive while even a fast run reads the log, and few enough that the
// appended name stays below a count of 1000.
pid_t StartAppender(const std::string& path, const std::string& line) {
  const pid_t pid = fork();
  if (pid == 0) {
    const int fd = open(path.c_str(), O_WRONLY | O_APPEND);
    const timespec pause = {0, 1'000'000};
    for (int appended = 0; fd >= 0 && appended < 900; ++appended) {
      if (write(fd, line.data(), line.size()) !=
          static_cast<ssize_t>(line.size())) {
        _exit(1);
      }
      nanosleep(&pause, nullptr);
    }
    while (fd >= 0) {
      ::pause();  // until the test kills it
    }
    _exit(1);
  }
  return pid;
}

int64_t SizeOf(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 ? static_cast<int64_t>(info.st_size)
                                        : -1;
}

TEST(GrowingLog, LinesAppendedDuringTheRunLeaveTheCountsExact) {
  TempDir dir;
  WriteFileBytes(dir.File("run.cfg"),
                 ConfigBytes("download.log", "HOTFILES.BBS", "header.txt"));
  WriteFileBytes(dir.File("header.txt"), kHeader);
  Untouched untouched;
  for (const char* file : {"run.cfg", "header.txt"}) {
    untouched.Add(dir.File(file));
  }
  // Two million lines; in every 20,000 of them four downloads of ALPHA,
  // three of BRAVO, two of CHARLIE and one of DELTA fall in the window, and
  // the rest are old downloads and uploads. The counts stay below 1000, the
  // first that the bulletin's four-byte cell leaves blank.
  constexpr int kLines = 2'000'000;
  const std::string kOld = Download("OLD.ZIP", "01-02-90");
  const std::string kUpload = "USER,10:00,12-20-94,(U),UP.ZIP,100,200\r\n";
  const std::string kRecent[] = {Download("ALPHA.ZIP"),
                                 Download("BRAVO.ZIP"),
                                 Download("CHARLIE.ZIP"),
                                 Download("DELTA.ZIP")};
  std::string log;
  log.reserve(static_cast<size_t>(kLines) * kOld.size());
  for (int i = 0; i < kLines; ++i) {
    const int slot = i % 20000;
    const std::string& line = slot < 4        ? kRecent[0]
                              : slot < 7      ? kRecent[1]
                              : slot < 9      ? kRecent[2]
                              : slot < 10     ? kRecent[3]
                              : slot % 2 == 0 ? kOld
                                              : kUpload;
    log += line;
  }
  const std::string logPath = dir.File("download.log");
  WriteFileBytes(logPath, log);
  const int64_t baseSize = static_cast<int64_t>(log.size());

  const std::string late = Download("LATE.ZIP", "12-21-94");
  const pid_t appender = StartAppender(logPath, late);
  ASSERT_GT(appender, 0);
  // Some appended lines are in the log before the run starts.
  for (int wait = 0;
       wait < 5000 &&
       SizeOf(logPath) < baseSize + 5 * static_cast<int64_t>(late.size());
       ++wait) {
    usleep(1000);
  }
  const int64_t sizeBefore = SizeOf(logPath);
  const testing::ProgramResult run =
      RunVorlix(dir.path(), {"run.cfg"}, kRunDate);
  const int64_t sizeAfterRun = SizeOf(logPath);
  kill(appender, SIGKILL);
  waitpid(appender, nullptr, 0);

  ASSERT_GT(sizeAfterRun, sizeBefore) << "the log did not grow during the run";
  EXPECT_EQ(ExitSuccess, run.exitCode) << run.output;
  EXPECT_EQ("", run.output);
  EXPECT_EQ(std::vector<std::string>{}, LeftBehind(dir.path()));
  untouched.Check();
  const std::string grown = ReadFileBytes(logPath);
  EXPECT_TRUE(grown.compare(0, log.size(), log) == 0) << "the log was changed";

  const std::vector<Ranked> ranking =
      ReadRanking(ReadFileBytes(dir.File("HOTFILES.BBS")));
  ASSERT_EQ(30u, ranking.size());
  EXPECT_EQ(400, RankedCount(ranking, "ALPHA.ZIP"));
  EXPECT_EQ(300, RankedCount(ranking, "BRAVO.ZIP"));
  EXPECT_EQ(200, RankedCount(ranking, "CHARLIE.ZIP"));
  EXPECT_EQ(100, RankedCount(ranking, "DELTA.ZIP"));
  EXPECT_EQ(-2, RankedCount(ranking, "OLD.ZIP"));
  EXPECT_EQ(-2, RankedCount(ranking, "UP.ZIP"));
  // Every line that was there before the run started counts, and no line
  // that came after it ended.
  const int64_t lateCount = RankedCount(ranking, "LATE.ZIP");
  const int64_t lateLength = static_cast<int64_t>(late.size());
  EXPECT_LE((sizeBefore - baseSize) / lateLength, lateCount);
  EXPECT_GE((sizeAfterRun - baseSize) / lateLength, lateCount);
  EXPECT_TRUE(BytesEqual(NameCell(""), ranking[5].name))
      << "only five names were downloaded in the window";
}

}  // namespace
}  // namespace vorlix
