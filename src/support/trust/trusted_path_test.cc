#include "support/trust/trusted_path.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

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

// A uid that the user database has no entry for, or -1.
int UidWithNoAccount() {
  for (uid_t uid = 4242; uid < 4342; ++uid) {
    if (getpwuid(uid) == nullptr) {
      return static_cast<int>(uid);
    }
  }
  return -1;
}

// The tree of CheckRootOnlyPathTest, and beside it files of other users:
//   o/f        nobody's file in a folder of nobody's (0755)
//   o/rootf    root's file there
//   o/self     nobody's link "f";  o/tor: nobody's link "../a/f"
//   o/tox      nobody's link "../x/f"; x/f: a file of a uid with no
//              account in a folder of root's
//   o/w/f      nobody's file in nobody's 0777 folder, not sticky
//   ns/f       nobody's file in nobody's sticky 1777 folder; ns/rootf root's
//   a/tono     root's link "../o/f";  a/fifo: a FIFO of root's
class OpenTrustedPathTest : public CheckRootOnlyPathTest {
 protected:
  void SetUp() override {
    CheckRootOnlyPathTest::SetUp();
    if (IsSkipped()) {
      return;
    }
    stranger_ = UidWithNoAccount();
    if (stranger_ < 0) {
      GTEST_SKIP() << "every uid from 4242 to 4341 has an account";
    }
    for (const char* folder : {"o", "o/w", "ns", "x"}) {
      ASSERT_EQ(0, mkdir(Path(folder).c_str(), 0755)) << folder;
    }
    ASSERT_EQ(0, chmod(Path("o/w").c_str(), 0777));
    ASSERT_EQ(0, chmod(Path("ns").c_str(), 01777));
    for (const char* file :
         {"o/f", "o/rootf", "o/w/f", "ns/f", "ns/rootf", "x/f"}) {
      WriteFileBytes(Path(file), "x");
    }
    for (const char* name : {"o", "o/f", "o/w", "o/w/f", "ns", "ns/f"}) {
      ASSERT_EQ(0, chown(Path(name).c_str(), nobody_, nobody_)) << name;
    }
    ASSERT_EQ(0, chown(Path("x/f").c_str(), stranger_, stranger_));
    for (const auto& [target, at] :
         {std::pair{"f", "o/self"}, {"../a/f", "o/tor"}, {"../x/f", "o/tox"}}) {
      ASSERT_EQ(0, symlink(target, Path(at).c_str())) << at;
      ASSERT_EQ(0, lchown(Path(at).c_str(), nobody_, nobody_)) << at;
    }
    ASSERT_EQ(0, symlink("../o/f", Path("a/tono").c_str()));
    ASSERT_EQ(0, mkfifo(Path("a/fifo").c_str(), 0600));
  }

  int stranger_ = -1;
};

TEST_F(OpenTrustedPathTest, OpensOnlyWhatNoUntrustedUserCanSwap) {
  const TrustedOwners kRoot = TrustedOwners::Root;
  const TrustedOwners kOwner = TrustedOwners::RootAndOwner;
  const std::string kWritable(kOtherUserWritableReason);
  const std::string kLink(kOtherUserLinkReason);
  const std::string stranger = "uid " + std::to_string(stranger_);
  struct Case {
    const char* path;  // under the tree's folder
    TrustedOwners owners;
    const char* place;  // under the tree's folder; nullptr when trusted
    std::string reason;
    const char* folder;  // the folder that folderFd must be, or nullptr
    const char* name;    // the entry's name in it
  };
  const Case kCases[] = {
      {"a/f", kRoot, nullptr, "", "a", "f"},
      {"a/f", kOwner, nullptr, "", "a", "f"},
      {"a/up", kOwner, nullptr, "", "b", "f"},
      {"a/missing", kRoot, nullptr, "", "a", "missing"},
      {"a/missing", kOwner, nullptr, "", "a", "missing"},
      {"missing/f", kOwner, nullptr, "", nullptr, ""},
      {"a/fifo", kRoot, nullptr, "", "a", "fifo"},
      {"o/f", kRoot, "o", kWritable, nullptr, ""},
      {"o/f", kOwner, nullptr, "", "o", "f"},
      {"o/self", kOwner, nullptr, "", "o", "f"},
      {"a/tono", kOwner, nullptr, "", "o", "f"},
      {"o/rootf", kOwner, "o", kWritable, nullptr, ""},
      {"o/missing", kOwner, "o", kWritable, nullptr, ""},
      {"o/tor",
       kOwner,
       "o/tor",
       "a link of user nobody to a file of user root",
       nullptr,
       ""},
      {"o/tox",
       kOwner,
       "o/tox",
       "a link of user nobody to a file of " + stranger,
       nullptr,
       ""},
      {"o/tox", kRoot, "o", kWritable, nullptr, ""},
      {"a/theirs", kRoot, "a/theirs", kLink, nullptr, ""},
      {"a/theirs",
       kOwner,
       "a/theirs",
       "a link of user nobody to a file of user root",
       nullptr,
       ""},
      {"o/w/f", kOwner, "o/w", kWritable, nullptr, ""},
      {"ns/f", kOwner, nullptr, "", "ns", "f"},
      {"ns/rootf", kOwner, "ns", kWritable, nullptr, ""},
      {"s/theirs", kOwner, nullptr, "", "s", "theirs"},
      {"s/theirs", kRoot, "s", kWritable, nullptr, ""},
      {"s/twice", kOwner, "s", kWritable, nullptr, ""},
      {"n/f", kOwner, "n", kWritable, nullptr, ""},
      {"g/f", kOwner, "g", kWritable, nullptr, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.path) +
                 (c.owners == kRoot ? " (root)" : " (root and owner)"));
    TrustedWalk walk;
    walk.owners = c.owners;
    walk.openFlags = O_RDONLY;
    TrustedOpen opened = OpenTrustedPath(Path(c.path), walk);
    const PathTrust& trust = opened.trust;
    EXPECT_EQ(c.place == nullptr, trust.trusted);
    EXPECT_EQ(c.place == nullptr ? "" : Path(c.place), trust.place);
    EXPECT_EQ(c.reason, trust.reason);
    EXPECT_EQ(0, trust.error) << std::strerror(trust.error);
    EXPECT_EQ(c.name, opened.name);
    struct stat named;
    const bool exists = stat(Path(c.path).c_str(), &named) == 0;
    if (c.place == nullptr && exists && S_ISREG(named.st_mode)) {
      // The walked file, open for reading.
      ASSERT_GE(opened.fd, 0);
      struct stat status;
      ASSERT_EQ(0, fstat(opened.fd, &status));
      EXPECT_EQ(named.st_ino, status.st_ino) << "not the file it names";
      EXPECT_EQ(named.st_ino, trust.status.st_ino);
      char byte = 0;
      EXPECT_EQ(1, read(opened.fd, &byte, 1));
      EXPECT_EQ('x', byte);
    } else {
      EXPECT_EQ(-1, opened.fd);  // refused, missing, or a FIFO not opened
    }
    if (c.folder == nullptr) {
      EXPECT_EQ(-1, opened.folderFd);
    } else {
      ASSERT_GE(opened.folderFd, 0);
      struct stat folder, held;
      ASSERT_EQ(0, stat(Path(c.folder).c_str(), &folder));
      ASSERT_EQ(0, fstat(opened.folderFd, &held));
      EXPECT_EQ(folder.st_ino, held.st_ino) << "not the folder that holds it";
      EXPECT_NE(0, fcntl(opened.folderFd, F_GETFD) & FD_CLOEXEC)
          << "left open across exec";
    }
  }
}

// A folder asked for is opened for reading, so that it can be synced and
// listed; a folder that others may write without the sticky bit is not.
TEST_F(OpenTrustedPathTest, FolderUseOpensTheFolder) {
  struct Case {
    const char* path;
    TrustedOwners owners;
    bool trusted;
  };
  const Case kCases[] = {
      {"a", TrustedOwners::Root, true},
      {"s", TrustedOwners::Root, true},
      {"a/ton", TrustedOwners::Root, false},
      {"n", TrustedOwners::RootAndOwner, true},
      {"ns", TrustedOwners::RootAndOwner, true},
      {"o/w", TrustedOwners::RootAndOwner, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.path);
    TrustedWalk walk;
    walk.use = PathUse::Folder;
    walk.owners = c.owners;
    TrustedOpen opened = OpenTrustedPath(Path(c.path), walk);
    EXPECT_EQ(c.trusted, opened.trust.trusted) << opened.trust.place;
    EXPECT_EQ(-1, opened.folderFd);
    if (!c.trusted) {
      EXPECT_EQ(-1, opened.fd);
      continue;
    }
    ASSERT_GE(opened.fd, 0);
    struct stat named, held;
    ASSERT_EQ(0, stat(Path(c.path).c_str(), &named));
    ASSERT_EQ(0, fstat(opened.fd, &held));
    EXPECT_EQ(named.st_ino, held.st_ino);
    EXPECT_EQ(0, fsync(opened.fd)) << std::strerror(errno);
  }
}

// Under a descriptor limit that lets the walk open only some of what it
// needs, each attempt either opens the file or fails with EMFILE: a step
// that could not be opened is never trusted.
TEST_F(OpenTrustedPathTest, StepThatCannotBeOpenedIsNotTrusted) {
  rlimit saved;
  ASSERT_EQ(0, getrlimit(RLIMIT_NOFILE, &saved));
  const int lowest = open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(lowest, 0);
  close(lowest);
  struct Result {
    bool trusted;
    int error;
    int fd;
    int folderFd;
    bool checked;  // CheckRootOnlyPath's verdict
    int checkError;
  };
  std::vector<Result> results;
  for (int room = 0; room <= 6; ++room) {
    rlimit low = saved;
    low.rlim_cur = static_cast<rlim_t>(lowest + room);
    ASSERT_EQ(0, setrlimit(RLIMIT_NOFILE, &low));
    TrustedWalk walk;
    walk.owners = TrustedOwners::RootAndOwner;
    walk.openFlags = O_RDONLY;
    TrustedOpen opened = OpenTrustedPath(Path("a/tono"), walk);
    const PathTrust checked = CheckRootOnlyPath(Path("a/up"), PathUse::File);
    results.push_back({opened.trust.trusted,
                       opened.trust.error,
                       opened.fd,
                       opened.folderFd,
                       checked.trusted,
                       checked.error});
    opened = TrustedOpen();
    ASSERT_EQ(0, setrlimit(RLIMIT_NOFILE, &saved));
  }
  for (size_t room = 0; room < results.size(); ++room) {
    SCOPED_TRACE("room for " + std::to_string(room) + " descriptors");
    const Result& r = results[room];
    if (r.trusted) {
      EXPECT_EQ(0, r.error);
      EXPECT_GE(r.fd, 0);
      EXPECT_GE(r.folderFd, 0);
    } else {
      EXPECT_EQ(EMFILE, r.error) << std::strerror(r.error);
      EXPECT_EQ(-1, r.fd);
      EXPECT_EQ(-1, r.folderFd);
    }
    EXPECT_EQ(r.checked ? 0 : EMFILE, r.checkError);
  }
  EXPECT_FALSE(results.front().trusted) << "no descriptor at all to walk with";
  EXPECT_FALSE(results.front().checked);
  EXPECT_TRUE(results.back().trusted) << "room enough for the whole walk";
  EXPECT_TRUE(results.back().checked);
}

// Root swaps nobody's file in nobody's folder with a file of root's there
// (RENAME_EXCHANGE) while the walk that trusts the owner opens the name:
// the file it hands back is always nobody's, the owner whose folder it
// trusted, never root's file that it would have refused.
TEST_F(OpenTrustedPathTest, FileSwappedAfterTheWalkIsNotOpened) {
  std::atomic<bool> stop{false};
  std::atomic<bool> exchanged{true};
  const std::string theirs = Path("o/f");
  const std::string roots = Path("o/rootf");
  std::thread swapper([&] {
    while (!stop) {
      if (renameat2(AT_FDCWD,
                    theirs.c_str(),
                    AT_FDCWD,
                    roots.c_str(),
                    RENAME_EXCHANGE) != 0) {
        exchanged = false;
        return;
      }
    }
  });
  int opened = 0;
  int refused = 0;
  for (int attempt = 0; attempt < 20000; ++attempt) {
    TrustedWalk walk;
    walk.owners = TrustedOwners::RootAndOwner;
    walk.openFlags = O_RDONLY;
    TrustedOpen result = OpenTrustedPath(theirs, walk);
    if (!result.trust.trusted) {
      ++refused;
      continue;
    }
    ++opened;
    struct stat status;
    ASSERT_EQ(0, fstat(result.fd, &status));
    ASSERT_EQ(nobody_, status.st_uid) << "attempt " << attempt;
    ASSERT_EQ(nobody_, result.trust.status.st_uid) << "attempt " << attempt;
  }
  stop = true;
  swapper.join();
  if (!exchanged) {
    GTEST_SKIP() << "the file system cannot exchange names";
  }
  std::cout << "[   INFO   ] " << opened << " opened, " << refused
            << " refused\n";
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
