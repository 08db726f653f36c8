/*
 * Checks how handles are given out and taken back: closing one releases its descriptor, and a
 * handle that cannot be closed or handed out leaves its code in LastFileError(). The two cases
 * about exhausted handles change the process's limit of open files, so their bodies run through
 * RunInChild. Such a body collects its values in a vector, and the test compares that vector with
 * the expected one afterwards.
 */
#include "reference/file_handles.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "reference/file_open.h"
#include "reference/file_test_util.h"
#include "reference/text_lines.h"

namespace vorlix {
namespace {

TEST_F(FileServicesTest, CloseFileRefusesThePredefinedAndUnknownHandles) {
  for (const FileHandle handle :
       {kNoFile, FileHandle{-7}, FileHandle{0}, FileHandle{1}, FileHandle{2}}) {
    CloseFile(handle);
    EXPECT_EQ(kFileBadHandle, LastFileError()) << handle;
  }
  EXPECT_TRUE(IsOpen(0));
  EXPECT_TRUE(IsOpen(1));
  EXPECT_TRUE(IsOpen(2));

  const FileHandle handle = OpenFile(MakeFile("a.txt", "A"));
  ASSERT_NE(kNoFile, handle);
  CloseFile(handle);
  EXPECT_EQ(kFileOk, LastFileError());
  EXPECT_FALSE(IsOpen(handle));
  // Nothing is opened between the two closes, so the number names no file now and counts as an
  // unknown handle.
  CloseFile(handle);
  EXPECT_EQ(kFileBadHandle, LastFileError()) << "closed twice";
}

TEST_F(FileServicesTest, RunningOutOfHandlesGivesCode78) {
  const std::string path = MakeFile("a.txt", "A\r\n");
  const std::vector<int32_t> results = RunInChild([&]() {
    struct rlimit limit;
    getrlimit(RLIMIT_NOFILE, &limit);
    // Only the soft limit drops: descriptors already open keep working, but any new one fails,
    // even for a file that exists.
    limit.rlim_cur = 0;
    std::vector<int32_t> values;
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) {
      return values;
    }
    values.push_back(OpenFile(path));
    values.push_back(LastFileError());
    std::string scratch(256, '\0');
    values.push_back(CountLines(path, scratch));
    values.push_back(LastFileError());
    return values;
  });
  EXPECT_EQ(
      (std::vector<int32_t>{kNoFile, kFileTooManyOpen, -1, kFileTooManyOpen}),
      results);
}

// A handle must fit 16 bits: with every descriptor below 32768 taken, the
// system's next one is closed again and the open fails.
TEST_F(FileServicesTest, AHandleAbove32767IsClosedAndRefused) {
  const std::string path = MakeFile("a.txt", "A");
  constexpr int kFirstTooLarge = INT16_MAX + 1;
  constexpr int32_t kCannotRaise = -1000;
  const std::vector<int32_t> results = RunInChild([&]() {
    struct rlimit limit;
    getrlimit(RLIMIT_NOFILE, &limit);
    // Raising the hard limit takes privilege; where it is already 32784 or more, only the soft
    // limit changes.
    if (limit.rlim_max < kFirstTooLarge + 16) {
      limit.rlim_max = kFirstTooLarge + 16;
    }
    limit.rlim_cur = limit.rlim_max;
    const int spare = open(path.c_str(), O_RDONLY);
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0 || spare < 0) {
      return std::vector<int32_t>{kCannotRaise};
    }
    // The system hands out the lowest free number, so filling every gap from 0 to 32767 makes the
    // next open yield 32768.
    for (int fd = 0; fd < kFirstTooLarge; ++fd) {
      if (!IsOpen(fd) && dup2(spare, fd) != fd) {
        return std::vector<int32_t>{kCannotRaise};
      }
    }
    std::vector<int32_t> values;
    values.push_back(OpenFile(path));
    values.push_back(LastFileError());
    // A 0 here shows that the refused descriptor was closed and not leaked.
    values.push_back(IsOpen(kFirstTooLarge) ? 1 : 0);
    return values;
  });
  if (!results.empty() && results[0] == kCannotRaise) {
    GTEST_SKIP() << "cannot raise the limit of open files above 32768";
  }
  EXPECT_EQ((std::vector<int32_t>{kNoFile, kFileTooManyOpen, 0}), results);
}

}  // namespace
}  // namespace vorlix
