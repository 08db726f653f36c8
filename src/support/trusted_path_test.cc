#include "support/trusted_path.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "run_util.h"

namespace vorlix {
namespace {

using vorlix::testing::TempDir;
using vorlix::testing::WriteFileBytes;

// A tree under a folder of root's in /tmp:
//   a/f        root's file in a folder of root's
//   b/f        the same
//   n/f        a folder of nobody's
//   g/f        a folder of root's that its group may write
//   w/sub/f    a world-writable folder that is not sticky
//   s/root     a sticky world-writable folder: root's file,
//   s/theirs   nobody's, and s/twice: a second name of b/f
//   a/up       root's link "../b/f";  a/theirs: nobody's link "f"
//   a/loop     root's link to itself;  a/ton: root's link to the folder n
class CheckRootOnlyPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const passwd* nobody = getpwnam("nobody");
    if (geteuid() != 0 || nobody == nullptr) {
      GTEST_SKIP() << "needs root and a user 'nobody' to own the folders";
    }
    nobody_ = nobody->pw_uid;
    for (const char* folder : {"a", "b", "n", "g", "w", "w/sub", "s"}) {
      ASSERT_EQ(0, mkdir(Path(folder).c_str(), 0755)) << folder;
    }
    ASSERT_EQ(0, chmod(Path("g").c_str(), 0775));
    ASSERT_EQ(0, chmod(Path("w").c_str(), 0777));
    ASSERT_EQ(0, chmod(Path("s").c_str(), 01777));
    ASSERT_EQ(0, chown(Path("n").c_str(), nobody_, nobody_));
    for (const char* file :
         {"a/f", "b/f", "n/f", "g/f", "w/sub/f", "s/root", "s/theirs"}) {
      WriteFileBytes(Path(file), "x");
    }
    ASSERT_EQ(0, chown(Path("s/theirs").c_str(), nobody_, nobody_));
    ASSERT_EQ(0, link(Path("b/f").c_str(), Path("s/twice").c_str()));
    ASSERT_EQ(0, symlink("../b/f", Path("a/up").c_str()));
    ASSERT_EQ(0, symlink("f", Path("a/theirs").c_str()));
    ASSERT_EQ(0, lchown(Path("a/theirs").c_str(), nobody_, nobody_));
    ASSERT_EQ(0, symlink("loop", Path("a/loop").c_str()));
    ASSERT_EQ(0, symlink(Path("n").c_str(), Path("a/ton").c_str()));
  }

  std::string Path(std::string_view name) const { return top_.File(name); }

  TempDir top_;
  uid_t nobody_ = 0;
};

TEST_F(CheckRootOnlyPathTest, TrustsOnlyWhatNoOtherUserCanSwap) {
  struct Case {
    const char* path;  // under the tree's folder
    PathUse use;
    bool trusted;
    bool exists;
    const char* place;  // under the tree's folder, or nullptr for none
    std::string_view reason;
    int error;
  };
  const std::string_view kWritable = kOtherUserWritableReason;
  const std::string_view kLink = kOtherUserLinkReason;
  const Case kCases[] = {
      {"a/f", PathUse::File, true, true, nullptr, {}, 0},
      {"a/missing", PathUse::File, true, false, nullptr, {}, 0},
      {"missing/f", PathUse::File, true, false, nullptr, {}, 0},
      {"a/f/below", PathUse::File, true, false, nullptr, {}, 0},
      {"a/../a/./f", PathUse::File, true, true, nullptr, {}, 0},
      {"a/up", PathUse::File, true, true, nullptr, {}, 0},
      {"n/f", PathUse::File, false, true, "n", kWritable, 0},
      {"g/f", PathUse::File, false, true, "g", kWritable, 0},
      {"w/sub/f", PathUse::File, false, true, "w", kWritable, 0},
      {"s/root", PathUse::File, true, true, nullptr, {}, 0},
      {"s/theirs", PathUse::File, false, true, "s", kWritable, 0},
      {"s/missing", PathUse::File, false, true, "s", kWritable, 0},
      {"s/twice", PathUse::File, false, true, "s", kWritable, 0},
      {"a/theirs", PathUse::File, false, true, "a/theirs", kLink, 0},
      {"a/ton/f", PathUse::File, false, true, "n", kWritable, 0},
      {"a/loop", PathUse::File, false, true, nullptr, {}, ELOOP},
      {"a", PathUse::Folder, true, true, nullptr, {}, 0},
      {"s", PathUse::Folder, true, true, nullptr, {}, 0},
      {"w", PathUse::Folder, false, true, "w", kWritable, 0},
      {"n", PathUse::Folder, false, true, "n", kWritable, 0},
      {"a/ton", PathUse::Folder, false, true, "n", kWritable, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.path);
    const PathTrust trust = CheckRootOnlyPath(Path(c.path), c.use);
    EXPECT_EQ(c.trusted, trust.trusted);
    EXPECT_EQ(c.place == nullptr ? "" : Path(c.place), trust.place);
    EXPECT_EQ(c.reason, trust.reason);
    EXPECT_EQ(c.error, trust.error) << std::strerror(trust.error);
    if (c.trusted) {
      EXPECT_EQ(c.exists, trust.exists);
    }
    struct stat named;
    if (c.trusted && c.exists && stat(Path(c.path).c_str(), &named) == 0) {
      EXPECT_EQ(named.st_ino, trust.status.st_ino) << "not the file it names";
      EXPECT_EQ(named.st_dev, trust.status.st_dev);
    }
  }
}

// A relative path is walked from the current folder, whose own chain
// counts: the same name is trusted from a/ and refused from w/sub/.
TEST_F(CheckRootOnlyPathTest, RelativePathCountsTheCurrentFoldersChain) {
  char* here = getcwd(nullptr, 0);
  ASSERT_NE(nullptr, here);
  const std::string back = here;
  free(here);
  ASSERT_EQ(0, chdir(Path("a").c_str()));
  const PathTrust fromA = CheckRootOnlyPath("f", PathUse::File);
  const PathTrust folder = CheckRootOnlyPath(".", PathUse::Folder);
  ASSERT_EQ(0, chdir(Path("w/sub").c_str()));
  const PathTrust fromSub = CheckRootOnlyPath("f", PathUse::File);
  ASSERT_EQ(0, chdir(back.c_str()));
  EXPECT_TRUE(fromA.trusted);
  EXPECT_TRUE(fromA.exists);
  EXPECT_TRUE(folder.trusted);
  EXPECT_FALSE(fromSub.trusted);
  EXPECT_EQ(Path("w"), fromSub.place);
}

}  // namespace
}  // namespace vorlix
