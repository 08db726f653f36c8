#include "support/trust/private_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "run_util.h"

namespace vorlix {
namespace {

// Returns whether the descriptors `fd` and the path `path` are the same
// folder.
bool SameFolder(int fd, const std::string& path) {
  struct stat held;
  struct stat named;
  return fstat(fd, &held) == 0 && stat(path.c_str(), &named) == 0 &&
         held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

// Writes `bytes` as the file `name` in `dir` and returns its path.
std::string MakeFile(const testing::TempDir& dir, std::string_view name,
                     std::string_view bytes) {
  testing::WriteFileBytes(dir.File(name), bytes);
  return dir.File(name);
}

// The uid of "nobody" where this test runs as root, for links of another
// user; -1 otherwise.
int OtherUid() {
  const passwd* entry = getpwnam("nobody");
  return geteuid() == 0 && entry != nullptr ? static_cast<int>(entry->pw_uid)
                                            : -1;
}

TEST(OpenFolder, FollowsOnlyLinksOfRootOrTheUser) {
  const testing::TempDir dir;
  const std::string folder = dir.File("folder");
  ASSERT_EQ(0, mkdir(folder.c_str(), 0700));
  ASSERT_EQ(0, mkdir(dir.File("folder/inner").c_str(), 0700));
  const std::string file = MakeFile(dir, "file.txt", "x");
  ASSERT_EQ(0, symlink(folder.c_str(), dir.File("own").c_str()));
  // A relative target is read from the link's own folder.
  ASSERT_EQ(0, symlink("inner", dir.File("folder/relative").c_str()));
  ASSERT_EQ(0, symlink("nowhere", dir.File("dangling").c_str()));
  ASSERT_EQ(0, symlink(file.c_str(), dir.File("tofile").c_str()));
  ASSERT_EQ(0, symlink(folder.c_str(), dir.File("foreign").c_str()));
  const int other = OtherUid();
  if (other >= 0) {
    ASSERT_EQ(0, lchown(dir.File("foreign").c_str(), other, other));
  }
  struct Case {
    std::string path;
    std::string folder;  // the folder reached, or empty
    int error;
  };
  const std::vector<Case> kCases = {
      {folder, folder, 0},
      {folder + "/", folder, 0},
      {folder + "//", folder, 0},
      {dir.File("folder/inner"), dir.File("folder/inner"), 0},
      {"/", "/", 0},
      {".", ".", 0},
      {dir.File("own"), folder, 0},
      {dir.File("own/"), folder, 0},
      // A link above the last part is followed as the kernel follows it.
      {dir.File("own/inner"), dir.File("folder/inner"), 0},
      {dir.File("folder/relative"), dir.File("folder/inner"), 0},
      {dir.File("missing"), "", ENOENT},
      {dir.File("missing/deeper"), "", ENOENT},
      {dir.File("dangling"), "", ENOENT},
      {file, "", ENOTDIR},
      {dir.File("tofile"), "", ENOTDIR},
      {"", "", ENOENT},
      {std::string("fold\0er", 7), "", EINVAL},
  };
  for (const Case& c : kCases) {
    const PrivateOpen open = OpenFolder(c.path);
    if (c.folder.empty()) {
      EXPECT_EQ(-1, open.fd) << c.path;
      EXPECT_EQ(c.error, open.error) << c.path;
    } else {
      ASSERT_GE(open.fd, 0) << c.path << ": " << std::strerror(open.error);
      EXPECT_TRUE(SameFolder(open.fd, c.folder)) << c.path;
      EXPECT_TRUE(open.refusal.empty()) << c.path;
      close(open.fd);
    }
  }
  if (other < 0) {
    GTEST_SKIP() << "the link of another user needs root and 'nobody'";
  }
  const PrivateOpen foreign = OpenFolder(dir.File("foreign/"));
  EXPECT_EQ(-1, foreign.fd);
  EXPECT_EQ(ELOOP, foreign.error);
  EXPECT_EQ(kForeignFolderLinkReason, foreign.refusal);
}

// Both ways of making a private file: a file with no name at all, and one
// whose name is gone before the call returns. The folder is never changed,
// whatever stands in it, the file is 0600, readable and writable, and each
// call gives a file of its own.
TEST(MakePrivateFile, LeavesNoNameInItsFolder) {
  const testing::TempDir dir;
  const std::string folder = dir.File("work");
  ASSERT_EQ(0, mkdir(folder.c_str(), 0777));
  // What earlier versions and other users put there stays as it was.
  testing::WriteFileBytes(folder + "/TMPHOT$$.$$$", "left by a run before");
  ASSERT_EQ(0, symlink(MakeFile(dir, "victim", "precious").c_str(),
                       (folder + "/.vorlix-work.000000000000").c_str()));
  const std::vector<std::string> before = testing::SortedNames(folder);
  const PrivateOpen opened = OpenFolder(folder);
  ASSERT_GE(opened.fd, 0);
  using Make = PrivateOpen (*)(int, std::string_view);
  for (const Make make : {&MakePrivateFile, &MakeNamedPrivateFile}) {
    for (const std::string_view prefix : {"", "tmp", "D:"}) {
      SCOPED_TRACE(std::string(make == &MakePrivateFile ? "unnamed" : "named") +
                   " prefix " + std::string(prefix));
      const PrivateOpen first = make(opened.fd, prefix);
      const PrivateOpen second = make(opened.fd, prefix);
      ASSERT_GE(first.fd, 0) << std::strerror(first.error);
      ASSERT_GE(second.fd, 0) << std::strerror(second.error);
      EXPECT_EQ(before, testing::SortedNames(folder));
      struct stat one;
      struct stat two;
      ASSERT_EQ(0, fstat(first.fd, &one));
      ASSERT_EQ(0, fstat(second.fd, &two));
      EXPECT_TRUE(S_ISREG(one.st_mode));
      EXPECT_EQ(0600u, one.st_mode & 07777);
      EXPECT_EQ(0u, one.st_nlink) << "the file has a name";
      EXPECT_EQ(geteuid(), one.st_uid);
      EXPECT_NE(one.st_ino, two.st_ino);
      ASSERT_EQ(5, pwrite(first.fd, "HELLO", 5, 0));
      char back[5];
      ASSERT_EQ(5, pread(first.fd, back, 5, 0));
      EXPECT_EQ("HELLO", std::string(back, 5));
      EXPECT_EQ(0, pread(second.fd, back, 5, 0)) << "the files are shared";
      EXPECT_EQ(FD_CLOEXEC, fcntl(first.fd, F_GETFD) & FD_CLOEXEC);
      close(first.fd);
      close(second.fd);
    }
  }
  EXPECT_EQ("left by a run before", testing::ReadFileBytes(folder + "/TMPHOT$$.$$$"));
  EXPECT_EQ("precious", testing::ReadFileBytes(dir.File("victim")));
  close(opened.fd);
}

// A prefix as long as a name may be is cut so that the name fits; one that
// holds a "/" would leave the folder and is refused.
TEST(MakeNamedPrivateFile, FitsItsPrefix) {
  const testing::TempDir dir;
  const PrivateOpen opened = OpenFolder(dir.path());
  ASSERT_GE(opened.fd, 0);
  const PrivateOpen longest = MakeNamedPrivateFile(opened.fd, std::string(255, 'P'));
  EXPECT_GE(longest.fd, 0) << std::strerror(longest.error);
  close(longest.fd);
  const PrivateOpen slashed = MakeNamedPrivateFile(opened.fd, "../up");
  EXPECT_EQ(-1, slashed.fd);
  EXPECT_EQ(EINVAL, slashed.error);
  EXPECT_EQ(std::vector<std::string>{}, testing::SortedNames(dir.path()));
  close(opened.fd);
}

// A folder that is gone after it was opened takes no file of either kind:
// the error is the system's, and nothing is made anywhere else.
TEST(MakePrivateFile, FailsInAFolderThatIsGone) {
  const testing::TempDir dir;
  const std::string folder = dir.File("gone");
  ASSERT_EQ(0, mkdir(folder.c_str(), 0700));
  const PrivateOpen opened = OpenFolder(folder);
  ASSERT_GE(opened.fd, 0);
  ASSERT_EQ(0, rmdir(folder.c_str()));
  const PrivateOpen unnamed = MakePrivateFile(opened.fd, "");
  EXPECT_EQ(-1, unnamed.fd);
  EXPECT_NE(0, unnamed.error);  // ENOENT, or EPERM on some file systems
  const PrivateOpen named = MakeNamedPrivateFile(opened.fd, "");
  EXPECT_EQ(-1, named.fd);
  EXPECT_EQ(ENOENT, named.error);
  EXPECT_EQ(std::vector<std::string>{}, testing::SortedNames(dir.path()));
  close(opened.fd);
}

// Where the file system makes no file without a name (here a filter makes
// every such open fail with EOPNOTSUPP), MakePrivateFile makes one of a
// new name and removes the name at once: the same private file, and the
// folder as it was.
TEST(MakePrivateFile, TakesANameWhereNoneCanBeUnnamed) {
  const testing::TempDir dir;
  const std::string folder = dir.File("work");
  ASSERT_EQ(0, mkdir(folder.c_str(), 0700));
  testing::WriteFileBytes(folder + "/TMPHOT$$.$$$", "left by a run before");
  const std::vector<std::string> before = testing::SortedNames(folder);
  // The child reports what it saw as five numbers through a pipe.
  int pipeFds[2];
  ASSERT_EQ(0, pipe(pipeFds));
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    int32_t seen[5] = {-1, 0, 0, 0, 0};
    if (testing::RefuseUnnamedFiles()) {
      const PrivateOpen opened = OpenFolder(folder);
      seen[0] =
          openat(opened.fd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600) < 0
              ? errno
              : 0;
      const PrivateOpen made = MakePrivateFile(opened.fd, "tmp");
      struct stat info {};
      fstat(made.fd, &info);
      seen[1] = made.fd >= 0 ? 1 : 0;
      seen[2] = made.error;
      seen[3] = static_cast<int32_t>(info.st_nlink);
      seen[4] = static_cast<int32_t>(info.st_mode & 07777);
    }
    _exit(write(pipeFds[1], seen, sizeof seen) == sizeof seen ? 0 : 1);
  }
  close(pipeFds[1]);
  std::vector<int32_t> got(5, 0);
  const ssize_t size = read(pipeFds[0], got.data(), 5 * sizeof(int32_t));
  close(pipeFds[0]);
  int status = 0;
  ASSERT_EQ(pid, waitpid(pid, &status, 0));
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  ASSERT_EQ(static_cast<ssize_t>(5 * sizeof(int32_t)), size);
  if (got[0] == -1) {
    GTEST_SKIP() << "no seccomp filter can be set here";
  }
  EXPECT_EQ(EOPNOTSUPP, got[0]) << "the filter let an unnamed file through";
  EXPECT_EQ(1, got[1]) << std::strerror(got[2]);
  EXPECT_EQ(0, got[3]) << "the name was left";
  EXPECT_EQ(0600, got[4]);
  EXPECT_EQ(before, testing::SortedNames(folder));
}

}  // namespace
}  // namespace vorlix
