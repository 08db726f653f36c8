#include "support/trust/input_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "run_util.h"

namespace vorlix {
namespace {

// What the open reached decides the mode it is left in: a regular file is
// read blocking, a FIFO stays as opened so that no writer is waited on, and
// a name that is not there gives the system's error.
TEST(OpenInputFile, LeavesOnlyARegularFileBlocking) {
  testing::TempDir dir;
  testing::WriteFileBytes(dir.File("log"), "entry\n");
  ASSERT_EQ(0, mkfifo(dir.File("fifo").c_str(), 0600));
  const struct Case {
    const char* name;
    int error;
    bool blocking;
  } cases[] = {
      {"log", 0, true},
      {"fifo", 0, false},
      {"missing", ENOENT, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const InputOpen input = OpenInputFile(dir.File(c.name));
    EXPECT_EQ(c.error, input.error) << std::strerror(input.error);
    EXPECT_EQ(c.error == 0, input.file.valid());
    if (input.file.valid()) {
      const int flags = fcntl(input.file.get(), F_GETFL);
      EXPECT_EQ(c.blocking, (flags & O_NONBLOCK) == 0);
      EXPECT_NE(0, fcntl(input.file.get(), F_GETFD) & FD_CLOEXEC);
    }
  }
}

// A descriptor of any number is taken, above the 16 bits of the file
// services' handles too; one that is not open is refused and closed.
TEST(TakeInputFile, TakesAnyOpenDescriptor) {
  testing::TempDir dir;
  testing::WriteFileBytes(dir.File("log"), "entry\n");
  rlimit saved{};
  ASSERT_EQ(0, getrlimit(RLIMIT_NOFILE, &saved));
  constexpr int kHigh = 32768;  // the first past 16 bits
  rlimit raised = saved;
  raised.rlim_cur = kHigh + 2;
  if (saved.rlim_max != RLIM_INFINITY && saved.rlim_max < raised.rlim_cur) {
    raised.rlim_max = raised.rlim_cur;  // root may raise the hard limit
  }
  if (setrlimit(RLIMIT_NOFILE, &raised) != 0) {
    GTEST_SKIP() << "the open file limit cannot reach descriptor " << kHigh
                 << ": " << std::strerror(errno);
  }
  const int opened = open(dir.File("log").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(opened, 0);
  ASSERT_EQ(kHigh, dup2(opened, kHigh));
  close(opened);
  const InputOpen high = TakeInputFile(kHigh);
  EXPECT_EQ(0, high.error) << std::strerror(high.error);
  EXPECT_EQ(kHigh, high.file.get());
  EXPECT_TRUE(S_ISREG(high.status.st_mode));
  EXPECT_EQ(6, high.status.st_size);

  const InputOpen closed = TakeInputFile(kHigh + 1);
  EXPECT_EQ(EBADF, closed.error);
  EXPECT_FALSE(closed.file.valid());
  EXPECT_EQ(0, setrlimit(RLIMIT_NOFILE, &saved));
}

}  // namespace
}  // namespace vorlix
