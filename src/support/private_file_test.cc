#include "support/private_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/file_test_util.h"

namespace vorlix {
namespace {

// The names in the folder `dir`, sorted.
std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Returns whether the descriptors `fd` and the path `path` are the same
// folder.
bool SameFolder(int fd, const std::string& path) {
  struct stat held;
  struct stat named;
  return fstat(fd, &held) == 0 && stat(path.c_str(), &named) == 0 &&
         held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

// The uid of "nobody" where this test runs as root, for links of another
// user; -1 otherwise.
int OtherUid() {
  const passwd* entry = getpwnam("nobody");
  return geteuid() == 0 && entry != nullptr ? static_cast<int>(entry->pw_uid)
                                            : -1;
}

TEST(FolderOfName, TakesTheTextBeforeTheLastSlash) {
  struct Case {
    const char* name;
    const char* folder;
  };
  const Case kCases[] = {
      {"TMPHOT$$.$$$", "."},
      {"D:TMPHOT$$.$$$", "."},  // a drive letter names the current folder
      {"work/TMPHOT$$.$$$", "work"},
      {"work//TMPHOT$$.$$$", "work/"},
      {"/TMPHOT$$.$$$", "/"},
      {"/var/tmp/tmpTMPHOT$$.$$$", "/var/tmp"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(c.folder, FolderOfName(c.name)) << c.name;
  }
}

TEST_F(FileServicesTest, OpenFolderFollowsOnlyLinksOfRootOrTheUser) {
  const std::string folder = Path("folder");
  ASSERT_EQ(0, mkdir(folder.c_str(), 0700));
  ASSERT_EQ(0, mkdir(Path("folder/inner").c_str(), 0700));
  const std::string file = MakeFile("file.txt", "x");
  ASSERT_EQ(0, symlink(folder.c_str(), Path("own").c_str()));
  // A relative target is read from the link's own folder.
  ASSERT_EQ(0, symlink("inner", Path("folder/relative").c_str()));
  ASSERT_EQ(0, symlink("nowhere", Path("dangling").c_str()));
  ASSERT_EQ(0, symlink(file.c_str(), Path("tofile").c_str()));
  ASSERT_EQ(0, symlink(folder.c_str(), Path("foreign").c_str()));
  const int other = OtherUid();
  if (other >= 0) {
    ASSERT_EQ(0, lchown(Path("foreign").c_str(), other, other));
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
      {Path("folder/inner"), Path("folder/inner"), 0},
      {"/", "/", 0},
      {".", ".", 0},
      {Path("own"), folder, 0},
      {Path("own/"), folder, 0},
      {Path("own/inner"), Path("folder/inner"), 0},  // a link above: the kernel's
      {Path("folder/relative"), Path("folder/inner"), 0},
      {Path("missing"), "", ENOENT},
      {Path("missing/deeper"), "", ENOENT},
      {Path("dangling"), "", ENOENT},
      {file, "", ENOTDIR},
      {Path("tofile"), "", ENOTDIR},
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
  const PrivateOpen foreign = OpenFolder(Path("foreign/"));
  EXPECT_EQ(-1, foreign.fd);
  EXPECT_EQ(ELOOP, foreign.error);
  EXPECT_EQ(kForeignFolderLinkReason, foreign.refusal);
}

// Both ways of making a private file: a file with no name at all, and one
// whose name is gone before the call returns. The folder is never changed,
// whatever stands in it, the file is 0600, readable and writable, and each
// call gives a file of its own.
TEST_F(FileServicesTest, PrivateFilesLeaveNoNameInTheirFolder) {
  const std::string folder = Path("work");
  ASSERT_EQ(0, mkdir(folder.c_str(), 0777));
  // What earlier versions and other users put there stays as it was.
  WriteFileBytes(folder + "/TMPHOT$$.$$$", "left by a run before");
  ASSERT_EQ(0, symlink(MakeFile("victim", "precious").c_str(),
                       (folder + "/.vorlix-work.000000000000").c_str()));
  const std::vector<std::string> before = Names(folder);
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
      EXPECT_EQ(before, Names(folder));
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
  EXPECT_EQ("left by a run before", FileBytes(folder + "/TMPHOT$$.$$$"));
  EXPECT_EQ("precious", FileBytes(Path("victim")));
  close(opened.fd);
}

// A prefix as long as a name may be is cut so that the name fits; one that
// holds a "/" would leave the folder and is refused.
TEST_F(FileServicesTest, NamedPrivateFileFitsItsPrefix) {
  const PrivateOpen opened = OpenFolder(tempDir);
  ASSERT_GE(opened.fd, 0);
  const PrivateOpen longest = MakeNamedPrivateFile(opened.fd, std::string(255, 'P'));
  EXPECT_GE(longest.fd, 0) << std::strerror(longest.error);
  close(longest.fd);
  const PrivateOpen slashed = MakeNamedPrivateFile(opened.fd, "../up");
  EXPECT_EQ(-1, slashed.fd);
  EXPECT_EQ(EINVAL, slashed.error);
  EXPECT_EQ(std::vector<std::string>{}, Names(tempDir));
  close(opened.fd);
}

// A folder that is gone after it was opened takes no file of either kind:
// the error is the system's, and nothing is made anywhere else.
TEST_F(FileServicesTest, PrivateFileInAFolderThatIsGoneFails) {
  const std::string folder = Path("gone");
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
  EXPECT_EQ(std::vector<std::string>{}, Names(tempDir));
  close(opened.fd);
}

}  // namespace
}  // namespace vorlix
