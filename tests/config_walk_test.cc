// Whole runs of the real program as root on a configuration that other
// users can reach: its path is walked from "/", and only root and the
// file's owner may own the folders and links on the way; the file itself
// must be its owner's alone and the owner must have an account. The third
// user is made with useradd for the test and removed again.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "run_util.h"
#include "settings/outcome.h"

namespace vorlix {
namespace {

using testing::ConfigBytes;
using testing::ProgramResult;
using testing::ReadFileBytes;
using testing::RunProgramFile;
using testing::RunVorlix;
using testing::TempDir;
using testing::VorlixCommand;
using testing::WriteFileBytes;

constexpr const char* kRunDate = "1994-12-21";
const std::string kLog = "USER,10:00,12-20-94,(D),GAME.ZIP,100,200\r\n";
const std::string kHeader = "@X0EHot files\r\n";
const std::string kConfigFailed =
    "vorlix: ERROR - CONFIG file could not be read. (";
const std::string kWritableReason =
    "writable by another user; give the configuration to the board's "
    "account or make the folder root's";

// A user made with useradd for one test and removed with userdel however
// the test ends; `uid` is -1 where it could not be made.
class MadeUser {
 public:
  MadeUser() : name_("vorlixt" + std::to_string(getpid())) {
    // Tests that run at once may hold the user database's lock: try again.
    for (int attempt = 0; attempt < 50 && uid < 0; ++attempt) {
      const ProgramResult made = RunProgramFile("/",
                                                {"useradd",
                                                 "--no-create-home",
                                                 "--user-group",
                                                 "--shell",
                                                 "/usr/sbin/nologin",
                                                 name_});
      made_ = made.exitCode == 0;
      if (const passwd* entry = getpwnam(name_.c_str())) {
        uid = static_cast<int>(entry->pw_uid);
        gid = static_cast<int>(entry->pw_gid);
      } else {
        error_ = made.output;
        usleep(100 * 1000);
      }
    }
  }
  ~MadeUser() {
    for (int attempt = 0; attempt < 50 && getpwnam(name_.c_str()) != nullptr;
         ++attempt) {
      RunProgramFile("/", {"userdel", name_});
      if (getpwnam(name_.c_str()) != nullptr) {
        usleep(100 * 1000);
      }
    }
  }
  MadeUser(const MadeUser&) = delete;
  MadeUser& operator=(const MadeUser&) = delete;

  const std::string& name() const { return name_; }
  const std::string& error() const { return error_; }
  int uid = -1;
  int gid = -1;

 private:
  std::string name_;
  std::string error_;
  bool made_ = false;
};

// A uid that the user database has no entry for, or -1.
int UidWithNoAccount() {
  for (uid_t uid = 4242; uid < 4342; ++uid) {
    if (getpwuid(uid) == nullptr) {
      return static_cast<int>(uid);
    }
  }
  return -1;
}

// The name that the user database gives `uid`.
std::string UserNameOf(uid_t uid) {
  const passwd* entry = getpwuid(uid);
  return entry == nullptr ? "" : entry->pw_name;
}

// Every entry under `folder` with its type, owner, mode and bytes, to show
// that a refused run wrote, made and changed nothing there.
std::vector<std::string> TreeOf(const std::string& folder) {
  std::vector<std::string> tree;
  for (const auto& entry :
       std::filesystem::recursive_directory_iterator(folder)) {
    struct stat status;
    const std::string path = entry.path().string();
    if (lstat(path.c_str(), &status) != 0) {
      continue;
    }
    // Appended a piece at a time: g++ 12 at -O3 takes the joined
    // temporaries for overlapping copies (-Wrestrict).
    std::string line = path;
    line += ' ';
    line += std::to_string(status.st_uid);
    line += ' ';
    line += std::to_string(status.st_mode);
    if (S_ISREG(status.st_mode)) {
      line += ' ';
      line += ReadFileBytes(path);
    }
    tree.push_back(line);
  }
  return tree;
}

// A folder of root's (0755, in /tmp) with the users of a board: root,
// nobody (the board's account) and a third user made for the test.
class ConfigWalkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::BoardAccount board;
    const std::string missing = testing::FindBoardAccount(board);
    if (!missing.empty()) {
      GTEST_SKIP() << missing;
    }
    nobody_ = board.uid;
    nogroup_ = board.gid;
  }

  // Makes the third user, or skips the test.
  bool MakeThirdUser() {
    third_ = std::make_unique<MadeUser>();
    return third_->uid >= 0;
  }

  // Makes the folder `name` owned by `owner`, with `mode`.
  void Folder(const std::string& name, uid_t owner, gid_t group,
              mode_t mode = 0755) {
    const std::string path = dir_.File(name);
    ASSERT_EQ(0, mkdir(path.c_str(), 0700)) << name;
    ASSERT_EQ(0, chown(path.c_str(), owner, group)) << name;
    ASSERT_EQ(0, chmod(path.c_str(), mode)) << name;
  }

  // Writes the file `name` owned by `owner`, with `mode`.
  void File(const std::string& name, std::string_view bytes, uid_t owner,
            gid_t group, mode_t mode = 0644) {
    const std::string path = dir_.File(name);
    WriteFileBytes(path, bytes);
    ASSERT_EQ(0, chown(path.c_str(), owner, group)) << name;
    ASSERT_EQ(0, chmod(path.c_str(), mode)) << name;
  }

  // Makes the symbolic link `name` to `target`, owned by `owner`.
  void Link(const std::string& target, const std::string& name, uid_t owner,
            gid_t group) {
    const std::string path = dir_.File(name);
    ASSERT_EQ(0, symlink(target.c_str(), path.c_str())) << name;
    ASSERT_EQ(0, lchown(path.c_str(), owner, group)) << name;
  }

  // Writes a board in the folder `folder` (which must exist) of `owner`:
  // its configuration `config` with `mode`, naming by absolute paths the
  // log, header, bulletin and work place there.
  void Board(const std::string& folder, const std::string& config, uid_t owner,
             gid_t group, mode_t mode = 0644) {
    const std::string at = dir_.File(folder) + "/";
    File(folder + "/download.log", kLog, owner, group);
    File(folder + "/header.txt", kHeader, owner, group);
    File(config,
         ConfigBytes(
             at + "download.log", at + "HOTFILES.BBS", at + "header.txt", at),
         owner,
         group,
         mode);
  }

  ProgramResult Run(const std::string& cwd, const std::string& config,
                    bool check = false, int asUser = -1) {
    return RunVorlix(dir_.File(cwd),
                     check ? std::vector<std::string>{"--check", config}
                           : std::vector<std::string>{config},
                     kRunDate,
                     asUser);
  }

  TempDir dir_;
  uid_t nobody_ = 0;
  gid_t nogroup_ = 0;
  std::unique_ptr<MadeUser> third_;
};

// The board's account makes its configuration a link to a file of a third
// user's: a root run never takes that user's identity, writes nothing and
// --check shows nothing of the file. Links of root's, and of the file's
// owner, are followed.
TEST_F(ConfigWalkTest, ConfigurationLinkIsFollowedOnlyWhenRootsOrTheOwners) {
  if (!MakeThirdUser()) {
    GTEST_SKIP() << "useradd could not make a third user: " << third_->error();
  }
  const uid_t third = static_cast<uid_t>(third_->uid);
  const gid_t thirdGroup = static_cast<gid_t>(third_->gid);
  struct Case {
    const char* label;
    const char* linkFolder;  // the folder that holds the link, under dir_
    bool linkOfNobody;       // nobody's link, else root's or the owner's
    bool targetOfThird;      // the third user's board, else nobody's
    mode_t mode;             // the target configuration's
    bool refused;
  };
  const Case kCases[] = {
      {"nobody's link to the third user's 0666 file",
       "board",
       true,
       true,
       0666,
       true},
      {"nobody's link to the third user's 0600 file",
       "board",
       true,
       true,
       0600,
       true},
      {"root's link to the third user's 0600 file",
       "etc",
       false,
       true,
       0600,
       false},
      {"the third user's own link to its 0600 file",
       "private-board",
       false,
       true,
       0600,
       false},
      {"nobody's link to nobody's 0644 file",
       "board",
       true,
       false,
       0644,
       false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    for (const char* name : {"board", "etc", "private-board"}) {
      std::filesystem::remove_all(dir_.File(name));
    }
    Folder("board", nobody_, nogroup_);
    Folder("etc", 0, 0);
    Folder("private-board", third, thirdGroup, 0700);
    const std::string owned = c.targetOfThird ? "private-board" : "board";
    const uid_t owner = c.targetOfThird ? third : nobody_;
    const gid_t group = c.targetOfThird ? thirdGroup : nogroup_;
    Board(owned, owned + "/real.cfg", owner, group, c.mode);
    const std::string link = std::string(c.linkFolder) + "/vorlix.cfg";
    const uid_t linkOwner = c.linkOfNobody                            ? nobody_
                            : std::string_view(c.linkFolder) == "etc" ? 0
                                                                      : owner;
    Link(dir_.File(owned + "/real.cfg"),
         link,
         linkOwner,
         linkOwner == 0 ? 0 : group);
    const std::vector<std::string> before = TreeOf(dir_.path());

    const ProgramResult check = Run(c.linkFolder, "vorlix.cfg", true);
    const ProgramResult run = Run(c.linkFolder, "vorlix.cfg");
    if (c.refused) {
      const std::string line = kConfigFailed + dir_.File(link) +
                               ": a link of user nobody to a " +
                               "file of user " + third_->name() + ")\n";
      EXPECT_EQ(ExitCannotRead, run.exitCode) << run.output;
      EXPECT_EQ(line, run.standardError);
      EXPECT_EQ(ExitCannotRead, check.exitCode) << check.output;
      EXPECT_NE(std::string::npos, check.standardOutput.find("\nrefused: "))
          << check.standardOutput;
      // Nothing of the file: not its lines, not its owner's identity.
      EXPECT_EQ(std::string::npos, check.output.find("private-board"))
          << check.output;
      EXPECT_EQ(std::string::npos, check.output.find("acts as user"))
          << check.output;
      EXPECT_EQ(before, TreeOf(dir_.path())) << "a refused run wrote";
      continue;
    }
    EXPECT_EQ(ExitSuccess, check.exitCode) << check.output;
    EXPECT_NE(
        std::string::npos,
        check.standardOutput.find("\nacts as user " + UserNameOf(owner) +
                                  " (uid " + std::to_string(owner) + ")\n"))
        << check.standardOutput;
    ASSERT_EQ(ExitSuccess, run.exitCode) << run.output;
    struct stat made;
    ASSERT_EQ(0, lstat(dir_.File(owned + "/HOTFILES.BBS").c_str(), &made));
    EXPECT_EQ(owner, made.st_uid) << "the bulletin is its owner's";
  }
}

// The configuration of nobody's board that its group or others may write,
// whoever owns it, and one whose owner has no account: a root run refuses
// it before it reads a line, and --check as root says the same.
TEST_F(ConfigWalkTest, ConfigurationOthersMayWriteOrWithNoAccountIsRefused) {
  const int stranger = UidWithNoAccount();
  struct Case {
    const char* label;
    int owner;  // -1: nobody; -2: a uid with no account
    mode_t mode;
    std::string reason;  // "" for a run that goes on
  };
  const std::string noAccount =
      "owned by uid " + std::to_string(stranger) + ", which has no account";
  const Case kCases[] = {
      {"nobody's 0644 configuration", -1, 0644, ""},
      {"nobody's 0664 configuration",
       -1,
       0664,
       "writable by its group or others; chmod go-w"},
      {"nobody's 0646 configuration",
       -1,
       0646,
       "writable by its group or others; chmod go-w"},
      {"root's 0606 configuration",
       0,
       0606,
       "writable by its group or others; chmod go-w"},
      {"a 0644 configuration of a uid with no account", -2, 0644, noAccount},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    if (c.owner == -2 && stranger < 0) {
      std::cout << "[  SKIPPED ] " << c.label
                << ": every uid from 4242 to 4341 has an account\n";
      continue;
    }
    std::filesystem::remove_all(dir_.File("board"));
    // The group 0, as chown UID alone leaves it.
    const uid_t owner = c.owner == -1   ? nobody_
                        : c.owner == -2 ? static_cast<uid_t>(stranger)
                                        : 0;
    const gid_t group = c.owner == -1 ? nogroup_ : 0;
    Folder("board", owner, group);
    Board("board", "board/run.cfg", owner, group, c.mode);
    const std::vector<std::string> before = TreeOf(dir_.path());
    const ProgramResult check = Run("board", "run.cfg", true);
    const ProgramResult run = Run("board", "run.cfg");
    if (c.reason.empty()) {
      EXPECT_EQ(ExitSuccess, check.exitCode) << check.output;
      EXPECT_EQ(ExitSuccess, run.exitCode) << run.output;
      continue;
    }
    EXPECT_EQ(ExitCannotRead, run.exitCode) << run.output;
    EXPECT_EQ(kConfigFailed + "run.cfg: " + c.reason + ")\n",
              run.standardError);
    EXPECT_EQ(ExitCannotRead, check.exitCode) << check.output;
    EXPECT_NE(
        std::string::npos,
        check.standardOutput.find("\nrefused: \"run.cfg\": " + c.reason + "\n"))
        << check.standardOutput;
    EXPECT_EQ(before, TreeOf(dir_.path())) << "a refused run wrote";
  }
}

// A run that is not root reads a configuration that its group or others
// may write, and --check warns of it; of one that only its owner may
// write, it does not.
TEST_F(ConfigWalkTest, CheckOfAnotherUserWarnsOfAWritableConfiguration) {
  const std::string warning =
      "  warning: the configuration \"run.cfg\" is writable by its group or "
      "others; chmod go-w: another user may change what a run reads and "
      "writes, and a run as root refuses it\n";
  for (const mode_t mode : {0644, 0664, 0646}) {
    SCOPED_TRACE(mode);
    std::filesystem::remove_all(dir_.File("board"));
    Folder("board", nobody_, nogroup_);
    Board("board", "board/run.cfg", nobody_, nogroup_, mode);
    const ProgramResult check =
        Run("board", "run.cfg", true, static_cast<int>(nobody_));
    EXPECT_EQ(ExitSuccess, check.exitCode) << check.output;
    EXPECT_EQ(mode != 0644,
              check.standardOutput.find(warning) != std::string::npos)
        << check.standardOutput;
    const ProgramResult run =
        Run("board", "run.cfg", false, static_cast<int>(nobody_));
    EXPECT_EQ(ExitSuccess, run.exitCode) << run.output;
  }
}

// A folder on the configuration's path that another user may write holds
// the entry below it fast only when it is sticky and the entry is root's
// or the configuration's owner's; the folder itself must be one of theirs.
// The configuration, nobody's, lies in the folder "W/E/", walked from the
// current folder.
TEST_F(ConfigWalkTest, WritableFolderOnThePathHoldsOnlyTrustedEntries) {
  if (!MakeThirdUser()) {
    GTEST_SKIP() << "useradd could not make a third user: " << third_->error();
  }
  enum Who { Root, Owner, Third };
  struct Case {
    mode_t folderMode;  // W's
    Who folderOwner;
    Who entryOwner;  // E's
    bool refused;
  };
  const Case kCases[] = {
      {01777, Root, Root, false},
      {01777, Root, Owner, false},
      {01777, Root, Third, true},
      {0777, Root, Root, true},
      {0777, Root, Owner, true},
      {0777, Root, Third, true},
      {0775, Root, Owner, true},
      {01775, Root, Owner, false},
      {01777, Owner, Owner, false},
      {01777, Third, Owner, true},
      {0755, Third, Owner, true},
      {0755, Owner, Root, false},
  };
  const uid_t third = static_cast<uid_t>(third_->uid);
  auto uidOf = [&](Who who) {
    return who == Root ? 0 : who == Owner ? nobody_ : third;
  };
  for (const Case& c : kCases) {
    char mode[8];
    snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(c.folderMode));
    const std::string label = "W " + std::string(mode) + " of " +
                              std::to_string(uidOf(c.folderOwner)) + ", E of " +
                              std::to_string(uidOf(c.entryOwner));
    SCOPED_TRACE(label);
    for (const char* name : {"W", "out"}) {
      std::filesystem::remove_all(dir_.File(name));
    }
    Folder("W", uidOf(c.folderOwner), uidOf(c.folderOwner), c.folderMode);
    Folder("W/E", uidOf(c.entryOwner), uidOf(c.entryOwner));
    Folder("out", nobody_, nogroup_);
    Board("out", "W/E/run.cfg", nobody_, nogroup_);
    const std::vector<std::string> before = TreeOf(dir_.path());
    const ProgramResult run = Run("", "W/E/run.cfg");
    if (!c.refused) {
      EXPECT_EQ(ExitSuccess, run.exitCode) << run.output;
      EXPECT_TRUE(testing::PathExists(dir_.File("out/HOTFILES.BBS")));
      continue;
    }
    EXPECT_EQ(ExitCannotRead, run.exitCode) << run.output;
    EXPECT_EQ(kConfigFailed + dir_.File("W") + ": " + kWritableReason + ")\n",
              run.standardError);
    EXPECT_EQ(before, TreeOf(dir_.path())) << "a refused run wrote";
  }
}

// nobody swaps, as fast as it can, the names that root's runs walk with
// links of its own to the third user's 0600 configuration: the link
// "vorlix.cfg" between "real.cfg" and that file, and "real.cfg" between
// nobody's own file and a link to it. Whichever a run meets, it acts as
// nobody or refuses; never as the third user.
TEST_F(ConfigWalkTest, SwappedConfigurationNamesNeverLeadToAThirdUser) {
  if (!MakeThirdUser()) {
    GTEST_SKIP() << "useradd could not make a third user: " << third_->error();
  }
  const uid_t third = static_cast<uid_t>(third_->uid);
  const gid_t thirdGroup = static_cast<gid_t>(third_->gid);
  Folder("board", nobody_, nogroup_);
  Folder("private-board", third, thirdGroup, 0700);
  Board("board", "board/real.cfg", nobody_, nogroup_);
  Board("private-board", "private-board/real.cfg", third, thirdGroup, 0600);
  const std::string theirs = dir_.File("private-board/real.cfg");
  Link("real.cfg", "board/vorlix.cfg", nobody_, nogroup_);
  Link(theirs, "board/decoy.cfg", nobody_, nogroup_);
  Link(theirs, "board/decoy2.cfg", nobody_, nogroup_);

  testing::ChildGuard swapper;
  swapper.pid = fork();
  ASSERT_GE(swapper.pid, 0);
  if (swapper.pid == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(nogroup_) != 0 ||
        setuid(nobody_) != 0 || chdir(dir_.File("board").c_str()) != 0) {
      _exit(2);
    }
    for (;;) {
      for (const auto& [a, b] : {std::pair{"vorlix.cfg", "decoy.cfg"},
                                 std::pair{"real.cfg", "decoy2.cfg"}}) {
        if (renameat2(AT_FDCWD, a, AT_FDCWD, b, RENAME_EXCHANGE) != 0 &&
            errno == EINVAL) {
          _exit(3);  // the file system cannot exchange names
        }
      }
    }
  }
  constexpr int kRuns = 300;
  int actedAsNobody = 0;
  for (int run = 0; run < kRuns; ++run) {
    const bool check = run % 2 == 0;
    const ProgramResult done = RunProgramFile(
        dir_.File("board"),
        VorlixCommand(check ? std::vector<std::string>{"--check", "vorlix.cfg"}
                            : std::vector<std::string>{"vorlix.cfg"},
                      kRunDate));
    ASSERT_TRUE(done.exitCode == ExitSuccess || done.exitCode == ExitCannotRead)
        << "run " << run << ": " << done.exitCode << " " << done.output;
    ASSERT_EQ(std::string::npos, done.output.find("private-board"))
        << "run " << run << ": " << done.output;
    ASSERT_EQ(std::string::npos,
              done.output.find("acts as user " + third_->name()))
        << "run " << run << ": " << done.output;
    actedAsNobody += done.exitCode == ExitSuccess ? 1 : 0;
    int status = 0;
    if (run % 50 == 0 && swapper.Ended(status)) {
      GTEST_SKIP() << "the swapping helper ended with " << status
                   << " (no RENAME_EXCHANGE here)";
    }
  }
  EXPECT_FALSE(testing::PathExists(dir_.File("private-board/HOTFILES.BBS")));
  std::cout << "[   INFO   ] " << actedAsNobody << " of " << kRuns
            << " runs went on as nobody\n";
}

}  // namespace
}  // namespace vorlix
