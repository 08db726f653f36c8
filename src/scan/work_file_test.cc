#include "scan/work_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "run_util.h"

namespace vorlix {
namespace {

// Returns the bytes of the open file `fd` from its start.
std::string BytesOf(int fd) {
  std::string bytes;
  char block[256];
  ssize_t got;
  while ((got = pread(fd, block, sizeof block, static_cast<off_t>(bytes.size()))) > 0) {
    bytes.append(block, static_cast<size_t>(got));
  }
  return bytes;
}

// The work file has no name in its folder: a file that an earlier run left
// at the old name is neither used nor changed, and the folder holds the
// same names before, during and after the run.
TEST(WorkFile, IsAFileWithNoName) {
  testing::TempDir dir;
  ASSERT_EQ(0, mkdir(dir.File("work").c_str(), 0700));
  const std::string stale = dir.File("work/TMPHOT$$.$$$");
  testing::WriteFileBytes(stale, "left by a run before");
  const std::vector<std::string> before = testing::SortedNames(dir.File("work"));
  for (const std::string& name :
       {dir.File("work/TMPHOT$$.$$$"), dir.File("work//tmpTMPHOT$$.$$$")}) {
    SCOPED_TRACE(name);
    WorkFile work;
    ASSERT_FALSE(Ends(work.Create(name)));
    EXPECT_EQ(before, testing::SortedNames(dir.File("work")));
    const int handle = work.Handle();
    ASSERT_NE(-1, handle);
    struct stat info;
    ASSERT_EQ(0, fstat(handle, &info));
    EXPECT_EQ(0600u, info.st_mode & 07777);
    EXPECT_EQ(0u, info.st_nlink);
    EXPECT_EQ(0, info.st_size);
    work.Close();
    EXPECT_EQ(-1, work.Handle());
  }
  EXPECT_EQ(before, testing::SortedNames(dir.File("work")));
  EXPECT_EQ("left by a run before", testing::ReadFileBytes(stale));
}

// Spill files are made beside the work file, each a file of its own with no
// name, while the work file is open.
TEST(WorkFile, MakesSpillFilesOfItsOwnInTheSameFolder) {
  testing::TempDir dir;
  WorkFile work;
  ASSERT_FALSE(Ends(work.Create(dir.File("TMPHOT$$.$$$"))));
  const posix::Result<int> madeFirst = work.MakeSpillFile();
  const posix::Result<int> madeSecond = work.MakeSpillFile();
  ASSERT_GE(madeFirst.value, 0) << std::strerror(madeFirst.error);
  ASSERT_GE(madeSecond.value, 0) << std::strerror(madeSecond.error);
  const int first = madeFirst.value;
  const int second = madeSecond.value;
  ASSERT_EQ(4, write(first, "RUN1", 4));
  EXPECT_EQ("RUN1", BytesOf(first));
  EXPECT_EQ("", BytesOf(second));
  struct stat spill;
  struct stat folder;
  ASSERT_EQ(0, fstat(first, &spill));
  ASSERT_EQ(0, stat(dir.path().c_str(), &folder));
  EXPECT_EQ(folder.st_dev, spill.st_dev) << "not made in the work folder";
  EXPECT_EQ(0u, spill.st_nlink);
  EXPECT_EQ(0600u, spill.st_mode & 07777);
  EXPECT_EQ(std::vector<std::string>{}, testing::SortedNames(dir.path()));
  EXPECT_EQ("", BytesOf(work.Handle())) << "the work file holds nothing";
  close(first);
  close(second);
}

// A work file that cannot be made ends the run with exit code 4, naming
// the work file as the configuration gives it and the system's reason;
// a work file that can be made leaves nothing once it is closed.
TEST(WorkFile, OneThatCannotBeMadeEndsWithExitFourAndMakesNothing) {
  testing::TempDir dir;
  testing::WriteFileBytes(dir.File("download.log"), "x");
  ASSERT_EQ(0, symlink("nowhere", dir.File("dangling").c_str()));
  struct Case {
    std::string name;
    int error;
  };
  const std::vector<Case> kCases = {
      {dir.File("nodir/TMPHOT$$.$$$"), ENOENT},
      {dir.File("download.log/TMPHOT$$.$$$"), ENOTDIR},
      {dir.File("dangling/TMPHOT$$.$$$"), ENOENT},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    WorkFile work;
    const Outcome outcome = work.Create(c.name);
    EXPECT_EQ(ExitWriteFailed, outcome.code);
    EXPECT_EQ(kTempWriteFailedMessage, outcome.message);
    EXPECT_EQ(c.name, outcome.path);
    EXPECT_EQ(c.error, outcome.systemError);
    EXPECT_EQ(-1, work.Handle());
    const posix::Result<int> spill = work.MakeSpillFile();
    EXPECT_EQ(-1, spill.value);
    EXPECT_EQ(EBADF, spill.error);
  }
  EXPECT_EQ((std::vector<std::string>{"dangling", "download.log"}),
            testing::SortedNames(dir.path()));
  {
    WorkFile work;
    EXPECT_FALSE(Ends(work.Create(dir.File("TMPHOT$$.$$$"))));
  }
  EXPECT_EQ((std::vector<std::string>{"dangling", "download.log"}),
            testing::SortedNames(dir.path()));
}

}  // namespace
}  // namespace vorlix
