/*
 * Runs the posix wrappers against the real system and checks the values and error numbers they
 * return. The fixture gives each of its tests a new folder under /tmp, held open as a descriptor;
 * files are made and reached relative to it, and the folder is removed with its contents
 * afterwards. Bad descriptors, missing names and /dev/full bring out the error paths. The
 * random-byte and signal tests need no folder and stand outside the fixture.
 */
#include "support/posix/posix.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace vorlix::posix {
namespace {

class PosixTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // An array and not a pointer to a literal, because mkdtemp writes the chosen letters over the
    // six X's in place.
    char pattern[] = "/tmp/vorlix-posix-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folderPath_ = pattern;
    Result<Descriptor> opened = Open(folderPath_, O_RDONLY | O_DIRECTORY);
    ASSERT_TRUE(opened.ok()) << ErrorText(opened.error);
    folder_ = std::move(opened.value);
  }
  void TearDown() override {
    folder_.Reset();
    const std::string command = "rm -rf '" + folderPath_ + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }
  // Creates a file that must not exist yet (O_EXCL) and returns it open for reading and writing,
  // with the position behind `bytes`. A caller that drops the result closes the descriptor, but
  // the file stays in the folder.
  Descriptor Make(const std::string& name, std::string_view bytes) {
    Result<Descriptor> made =
        OpenAt(folder_.get(), name, O_RDWR | O_CREAT | O_EXCL, 0600);
    EXPECT_TRUE(made.ok()) << ErrorText(made.error);
    EXPECT_TRUE(WriteAll(made.value.get(), bytes).ok());
    // The move is needed: a member of a local is not moved on return by itself, and Descriptor
    // cannot be copied.
    return std::move(made.value);
  }

  std::string folderPath_;
  Descriptor folder_;
};

TEST_F(PosixTest, NamesTheSystemCannotTakeAreRefusedBeforeAnyCall) {
  // The length 8 is given because a plain literal would end at the NUL: 3 letters, the NUL and 4
  // more characters. PATH_MAX letters is the shortest name refused as too long, as the NUL needs a
  // byte as well.
  const struct {
    std::string name;
    int error;
  } cases[] = {
      {std::string("log\0.txt", 8), EINVAL},
      {std::string(PATH_MAX, 'a'), ENAMETOOLONG},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name.size());
    EXPECT_EQ(OpenAt(folder_.get(), c.name, O_RDONLY).error, c.error);
    EXPECT_EQ(FileStatusAt(folder_.get(), c.name, 0).error, c.error);
    EXPECT_EQ(UnlinkAt(folder_.get(), c.name).error, c.error);
    EXPECT_EQ(AccessAt(folder_.get(), c.name, R_OK, 0).error, c.error);
    // Here the second name is the bad one. "x" does not exist, so a rename that went through with
    // the name cut at the NUL would give ENOENT instead of EINVAL.
    EXPECT_EQ(RenameAt(folder_.get(), "x", folder_.get(), c.name).error,
              c.error);
  }
  // The part before the NUL exists: a call given the whole name would
  // have opened it.
  Make("log", "bytes");
  EXPECT_EQ(OpenAt(folder_.get(), std::string("log\0x", 5), O_RDONLY).error,
            EINVAL);
}

TEST_F(PosixTest, ReadsAndWritesAtOffsetsLeaveThePositionAlone) {
  Descriptor file = Make("data", "0123456789");
  // Puts the position at 2; the write at offset 6 then turns the content into "012345AB89" without
  // moving it.
  ASSERT_TRUE(Seek(file.get(), 2, SEEK_SET).ok());
  ASSERT_TRUE(WriteAll(file.get(), "AB", 6).ok());
  char buffer[16] = {};
  // Asks for 16 bytes from offset 4, where only 6 are left: the short count is the end of the
  // data, not an error.
  Result<size_t> got = ReadFullyAt(file.get(), buffer, sizeof buffer, 4);
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(std::string(buffer, got.value), "45AB89");
  // Still starts at 2, which shows that neither the write at 6 nor the read at 4 moved the
  // position. It now stands at 5, where the next read begins.
  got = Read(file.get(), buffer, 3);
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(std::string(buffer, got.value), "234");
  got = ReadFully(file.get(), buffer, sizeof buffer);
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(std::string(buffer, got.value), "5AB89");
  EXPECT_EQ(ReadFullyAt(file.get(), buffer, 1, -1).error, EINVAL);
}

TEST_F(PosixTest, ErrorsComeBackWithTheCall) {
  Result<Descriptor> missing = OpenAt(folder_.get(), "missing", O_RDONLY);
  EXPECT_FALSE(missing.ok());
  EXPECT_EQ(missing.error, ENOENT);
  EXPECT_FALSE(missing.value.valid());

  // /dev/full can be opened but refuses every write with ENOSPC, so this error comes from the
  // system and not from the zero-byte case in WriteAll.
  Result<Descriptor> full = Open("/dev/full", O_WRONLY);
  ASSERT_TRUE(full.ok());
  EXPECT_EQ(WriteAll(full.value.get(), "x").error, ENOSPC);

  // This descriptor can write; it is the second one, opened below with O_RDONLY, that gives EBADF.
  Descriptor readOnly = Make("ro", "x");
  Result<Descriptor> reopened = OpenAt(folder_.get(), "ro", O_RDONLY);
  ASSERT_TRUE(reopened.ok());
  EXPECT_EQ(WriteAll(reopened.value.get(), "y").error, EBADF);
  char byte = 0;
  EXPECT_EQ(ReadAt(-1, &byte, 1, 0).error, EBADF);
  EXPECT_EQ(FileStatus(-1).error, EBADF);
  EXPECT_TRUE(AccessAt(folder_.get(), "ro", F_OK).ok());
  EXPECT_EQ(AccessAt(folder_.get(), "missing", F_OK).error, ENOENT);
  // The name is relative, so the folder descriptor is used and its error shows; an absolute name
  // would ignore it.
  EXPECT_EQ(AccessAt(-1, "ro", F_OK).error, EBADF);
}

// Execution needs an execute bit even for root, so the refusal shows
// whoever runs the test.
TEST_F(PosixTest, AccessIsAskedOfTheEntryInTheFolder) {
  // Made with mode 0600, so no execute bit is set until the chmod below.
  Make("data", "x");
  EXPECT_TRUE(AccessAt(folder_.get(), "data", R_OK, AT_EACCESS).ok());
  EXPECT_EQ(AccessAt(folder_.get(), "data", X_OK, AT_EACCESS).error, EACCES);
  ASSERT_EQ(fchmodat(folder_.get(), "data", 0700, 0), 0);
  EXPECT_TRUE(AccessAt(folder_.get(), "data", X_OK, AT_EACCESS).ok());
  EXPECT_EQ(AccessAt(folder_.get(), "missing", F_OK, 0).error, ENOENT);
}

TEST_F(PosixTest, FolderListingHasNoDotsAndKeepsTheFolderOpen) {
  Make("b", "");
  Make("a", "");
  // The second pass would list nothing if ForEachName did not rewind, because its copy of the
  // descriptor shares the position the first pass left at the end.
  for (int pass = 0; pass < 2; ++pass) {
    std::vector<std::string> listing;
    const Status listed = ForEachName(
        folder_.get(), [&](std::string_view n) { listing.emplace_back(n); });
    ASSERT_TRUE(listed.ok()) << ErrorText(listed.error);
    // The system gives names in no fixed order, so they are sorted before the comparison.
    std::sort(listing.begin(), listing.end());
    EXPECT_EQ(listing, (std::vector<std::string>{"a", "b"}));
  }
  // Each name is seen once even where the visit removes names meanwhile.
  std::vector<std::string> visited;
  const Status walked = ForEachName(folder_.get(), [&](std::string_view n) {
    // Copied into a string, since the view holds only during the visit.
    visited.emplace_back(n);
    EXPECT_TRUE(UnlinkAt(folder_.get(), n).ok()) << n;
  });
  ASSERT_TRUE(walked.ok()) << ErrorText(walked.error);
  std::sort(visited.begin(), visited.end());
  EXPECT_EQ(visited, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(ForEachName(-1, [](std::string_view) {}).error, EBADF);
  EXPECT_TRUE(FileStatus(folder_.get()).ok());
}

TEST_F(PosixTest, LinksAreReadAndNotFollowed) {
  // The target does not exist, so following the link gives ENOENT while looking at the link itself
  // succeeds; that tells the two flag settings apart below.
  ASSERT_EQ(symlinkat("target/name", folder_.get(), "link"), 0);
  Result<std::string> link = ReadLinkAt(folder_.get(), "link");
  ASSERT_TRUE(link.ok());
  EXPECT_EQ(link.value, "target/name");
  Result<struct stat> status =
      FileStatusAt(folder_.get(), "link", AT_SYMLINK_NOFOLLOW);
  ASSERT_TRUE(status.ok());
  EXPECT_TRUE(S_ISLNK(status.value.st_mode));
  EXPECT_EQ(FileStatusAt(folder_.get(), "link", 0).error, ENOENT);
  EXPECT_EQ(ReadLinkAt(folder_.get(), "missing").error, ENOENT);
}

// The signal handler's removal takes the same name and leaves errno as
// the interrupted code had it.
TEST_F(PosixTest, SignalSafeUnlinkKeepsErrno) {
  Make("bulletin.tmp", "");
  // A value that differs from the ENOENT of the second removal, so an errno that leaked out would
  // be noticed.
  errno = EAGAIN;
  EXPECT_TRUE(UnlinkAtSignalSafe(folder_.get(), "bulletin.tmp").ok());
  EXPECT_EQ(errno, EAGAIN);
  EXPECT_EQ(UnlinkAtSignalSafe(folder_.get(), "bulletin.tmp").error, ENOENT);
  EXPECT_EQ(errno, EAGAIN);
}

TEST_F(PosixTest, LockIsRefusedWhileAnotherDescriptorHoldsIt) {
  const Descriptor first = Make("locked", "");
  // A separate open, not a duplicate: flock would let a duplicate of the first descriptor take the
  // lock again.
  Result<Descriptor> second = OpenAt(folder_.get(), "locked", O_RDONLY);
  ASSERT_TRUE(second.ok());
  ASSERT_TRUE(LockNow(first.get()).ok());
  EXPECT_EQ(LockNow(second.value.get()).error, EWOULDBLOCK);
  EXPECT_EQ(LockNow(-1).error, EBADF);
}

TEST_F(PosixTest, ModeAndOwnerChangeTheOpenFile) {
  const Descriptor file = Make("owned", "");
  ASSERT_TRUE(ChangeMode(file.get(), 0640).ok());
  // An owner of -1 stays as it is, and the process may give its own file its own group, so the
  // call needs no root.
  ASSERT_TRUE(ChangeOwner(file.get(), static_cast<uid_t>(-1), getegid()).ok());
  Result<struct stat> status = FileStatus(file.get());
  ASSERT_TRUE(status.ok());
  // The mask drops the file type, which st_mode holds beside the permission bits.
  EXPECT_EQ(status.value.st_mode & 07777, 0640u);
  EXPECT_EQ(ChangeMode(-1, 0600).error, EBADF);
  EXPECT_EQ(ChangeOwner(-1, 0, 0).error, EBADF);
}

TEST_F(PosixTest, CurrentFolderIsTheOneEntered) {
  const Result<std::string> before = CurrentFolder();
  ASSERT_TRUE(before.ok()) << ErrorText(before.error);
  ASSERT_EQ(fchdir(folder_.get()), 0);
  const Result<std::string> inside = CurrentFolder();
  // The current folder belongs to the whole process, so it is put back before `inside` is checked:
  // a failed assertion returns at once and would leave the process in a folder about to be
  // removed.
  ASSERT_EQ(chdir(before.value.c_str()), 0);
  ASSERT_TRUE(inside.ok()) << ErrorText(inside.error);
  char real[PATH_MAX];
  // getcwd gives a path without links, so the expected path has its links resolved too, in case
  // /tmp is one.
  ASSERT_NE(realpath(folderPath_.c_str(), real), nullptr);
  EXPECT_EQ(inside.value, real);
}

TEST(PosixRandomTest, RandomBytesFillTheBufferAndDiffer) {
  unsigned char first[32] = {};
  unsigned char second[32] = {};
  const Result<size_t> a = RandomBytes(first, sizeof first);
  const Result<size_t> b = RandomBytes(second, sizeof second);
  ASSERT_TRUE(a.ok() && b.ok());
  // 32 bytes is small enough for getrandom to give in one piece; only requests above 256 bytes can
  // be cut short by a signal.
  EXPECT_EQ(a.value, sizeof first);
  EXPECT_EQ(b.value, sizeof second);
  EXPECT_FALSE(std::equal(first, first + 32, second));
}

// Has to be a real handler: an ignored SIGALRM would not interrupt the read, and the default
// action would end the process.
void Ignore(int) {}

// A read that a signal interrupts is made again: the caller gets the bytes
// that come later, never EINTR.
TEST(PosixSignalTest, InterruptedReadIsRepeated) {
  struct sigaction action {};
  action.sa_handler = Ignore;  // no SA_RESTART: the read would end
  sigemptyset(&action.sa_mask);
  struct sigaction previous {};
  ASSERT_EQ(sigaction(SIGALRM, &action, &previous), 0);
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  Descriptor readEnd(ends[0]);
  Descriptor writeEnd(ends[1]);
  // Fires after 5 ms and every 5 ms from then on, so about 20 signals can arrive during the
  // writer's 100 ms sleep.
  itimerval every{{0, 5000}, {0, 5000}};
  ASSERT_EQ(setitimer(ITIMER_REAL, &every, nullptr), 0);
  std::thread writer([&] {
    sigset_t alarm;
    sigemptyset(&alarm);
    sigaddset(&alarm, SIGALRM);
    pthread_sigmask(SIG_BLOCK, &alarm, nullptr);  // the reader gets them
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    (void)WriteAll(writeEnd.get(), "late");
  });
  char buffer[8];
  // Returns as soon as the pipe holds something: 4 bytes, though 8 were asked for.
  const Result<size_t> got = Read(readEnd.get(), buffer, sizeof buffer);
  // The timer stops before the previous action is restored, since one more SIGALRM under the
  // default action would end the test run.
  itimerval stop{};
  setitimer(ITIMER_REAL, &stop, nullptr);
  // Joined before the assertions: one that fails returns early, and destroying a thread not yet
  // joined ends the process.
  writer.join();
  sigaction(SIGALRM, &previous, nullptr);
  ASSERT_TRUE(got.ok()) << ErrorText(got.error);
  EXPECT_EQ(std::string(buffer, got.value), "late");
}

}  // namespace
}  // namespace vorlix::posix
