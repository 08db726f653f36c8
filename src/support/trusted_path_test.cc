#include "support/trusted_path.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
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

// What CheckRootOnlyPath gave in a child process that had `free`
// descriptors left below its limit.
struct LimitedTrust {
  bool ran = false;  // false when the child could not be set up
  bool trusted = false;
  int error = 0;
};

LimitedTrust TrustWithFreeDescriptors(const std::string& path,
                                      const std::string& cwd, int free) {
  LimitedTrust result;
  int ends[2];
  if (pipe(ends) != 0) {
    return result;
  }
  const pid_t child = fork();
  if (child == 0) {
    close(ends[0]);
    constexpr int kLimit = 64;
    const rlimit limit = {kLimit, kLimit};
    if ((!cwd.empty() && chdir(cwd.c_str()) != 0) ||
        setrlimit(RLIMIT_NOFILE, &limit) != 0) {
      _exit(1);
    }
    // Every descriptor below the limit taken, then `free` of them given
    // back.
    int taken[kLimit];
    int count = 0;
    for (int fd; count < kLimit && (fd = open("/dev/null", O_RDONLY)) >= 0;) {
      taken[count++] = fd;
    }
    if (errno != EMFILE || count < free) {
      _exit(1);
    }
    for (int k = 0; k < free; ++k) {
      close(taken[--count]);
    }
    const PathTrust trust = CheckRootOnlyPath(path, PathUse::File);
    const int found[2] = {trust.trusted ? 1 : 0, trust.error};
    _exit(write(ends[1], found, sizeof found) == sizeof found ? 0 : 1);
  }
  close(ends[1]);
  int found[2] = {0, 0};
  const bool reported = child > 0 && read(ends[0], found, sizeof found) ==
                                         static_cast<ssize_t>(sizeof found);
  close(ends[0]);
  int status = 0;
  if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) &&
      WEXITSTATUS(status) == 0 && reported) {
    result.ran = true;
    result.trusted = found[0] != 0;
    result.error = found[1];
  }
  return result;
}

// A folder on the way that cannot be opened is no folder that holds fast:
// with the descriptors used up, the walk ends untrusted with EMFILE at
// whatever depth, for an absolute path and for the current folder's
// chain. With more descriptors each partial walk is still refused with
// EMFILE, and with enough the file is trusted.
TEST_F(CheckRootOnlyPathTest, AFolderThatCannotBeOpenedIsNotTrusted) {
  ASSERT_EQ(0, mkdir(Path("c").c_str(), 0755));
  ASSERT_EQ(0, mkdir(Path("c/c").c_str(), 0755));
  ASSERT_EQ(0, mkdir(Path("c/c/c").c_str(), 0755));
  ASSERT_EQ(0, mkdir(Path("c/c/c/c").c_str(), 0755));
  struct Case {
    const char* label;
    std::string path;
    std::string cwd;  // the current folder, or "" for the test's own
  };
  const Case kCases[] = {
      {"a file one folder down", Path("c/f"), ""},
      {"a file two folders down", Path("c/c/f"), ""},
      {"a file three folders down", Path("c/c/c/f"), ""},
      {"a file four folders down", Path("c/c/c/c/f"), ""},
      {"a relative name one folder down", "c/f", top_.path()},
      {"a relative name in the current folder", "f", Path("c/c")},
      {"a relative name two folders up", "../../f", Path("c/c/c/c")},
  };
  for (const char* file : {"c/f", "c/c/f", "c/c/c/f", "c/c/c/c/f", "f"}) {
    WriteFileBytes(Path(file), "x");
  }
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    // None left, and one: the walk cannot open a folder below "/".
    for (const int free : {0, 1}) {
      const LimitedTrust trust = TrustWithFreeDescriptors(c.path, c.cwd, free);
      ASSERT_TRUE(trust.ran) << "the child could not be set up";
      EXPECT_FALSE(trust.trusted) << free << " descriptors free";
      EXPECT_EQ(EMFILE, trust.error)
          << free << " descriptors free: " << std::strerror(trust.error);
    }
    // From a few on: refused with EMFILE until the walk can end, then
    // trusted from there on.
    bool wasTrusted = false;
    for (int free = 2; free <= 24; ++free) {
      const LimitedTrust trust = TrustWithFreeDescriptors(c.path, c.cwd, free);
      ASSERT_TRUE(trust.ran) << "the child could not be set up";
      if (trust.trusted) {
        EXPECT_EQ(0, trust.error) << free << " descriptors free";
      } else {
        EXPECT_FALSE(wasTrusted) << "refused with more descriptors: " << free;
        EXPECT_EQ(EMFILE, trust.error)
            << free << " descriptors free: " << std::strerror(trust.error);
      }
      wasTrusted = trust.trusted;
    }
    EXPECT_TRUE(wasTrusted) << "not trusted with 24 descriptors free";
  }
}

}  // namespace
}  // namespace vorlix
