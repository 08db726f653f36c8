// Files past 2 GB and 4 GB, as a board's log grows to on a 32-bit system:
// sizes, record offsets and line reader limits take 64 bits everywhere.
// The files are sparse, so that they take no room on the disk.
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "gtest/gtest.h"
#include "reference/file_handles.h"
#include "reference/file_open.h"
#include "reference/file_records.h"
#include "reference/file_test_util.h"
#include "support/text/line_reader.h"

namespace vorlix {
namespace {

static_assert(sizeof(off_t) == 8, "file offsets are 64 bits on every target");

constexpr int64_t kPast2Gb = (int64_t{1} << 31) + 5;
constexpr int64_t kPast4Gb = (int64_t{1} << 32) + 7;

class LargeFileTest : public FileServicesTest {
 protected:
  // Makes the file `name` of `size` bytes, all of them a hole, with `tail`
  // written at its end; returns its path.
  std::string MakeSparseFile(std::string_view name, int64_t size,
                             std::string_view tail = "") {
    const std::string path = Path(name);
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    EXPECT_GE(fd, 0) << path;
    EXPECT_EQ(0, ftruncate(fd, static_cast<off_t>(size))) << path;
    const off_t at = static_cast<off_t>(size - static_cast<int64_t>(tail.size()));
    EXPECT_EQ(static_cast<ssize_t>(tail.size()),
              pwrite(fd, tail.data(), tail.size(), at))
        << path;
    close(fd);
    return path;
  }
};

TEST_F(LargeFileTest, SizeIsExactPastTwoAndFourGigabytes) {
  for (const int64_t size : {kPast2Gb, kPast4Gb}) {
    const std::string path = MakeSparseFile("big.log", size);
    const FileHandle handle = OpenFileForReading(path);
    ASSERT_NE(kNoFile, handle) << size;
    EXPECT_EQ(size, FileSize(handle)) << size;
    CloseFile(handle);
  }
}

// Record numbers past 2^31, and records whose offset lies past 4 GB, are
// written and read back where they belong.
TEST_F(LargeFileTest, RecordsPastFourGigabytesRoundTrip) {
  constexpr uint16_t kLength = 12;
  const int64_t kRecordNumbers[] = {
      kPast4Gb / kLength + 2,  // an offset past 4 GB, a number below 2^31
      (int64_t{1} << 31) + 3,  // a number past 2^31
  };
  for (const int64_t number : kRecordNumbers) {
    const std::string path = MakeSparseFile("TMPHOT$$.$$$", 0);
    const FileHandle handle = OpenFile(path);
    ASSERT_NE(kNoFile, handle);
    const std::string record = "FILE0001.ZIP";
    PutRecord(handle, record.data(), number, kLength);
    EXPECT_EQ(kFileOk, LastFileError()) << number;
    EXPECT_EQ(number * kLength, FileSize(handle)) << number;
    std::string back(kLength, '?');
    GetRecord(handle, back.data(), number, kLength);
    EXPECT_EQ(kFileOk, LastFileError()) << number;
    EXPECT_EQ(record, back) << number;
    // The record before it is still a hole of zero bytes.
    GetRecord(handle, back.data(), number - 1, kLength);
    EXPECT_EQ(std::string(kLength, '\0'), back) << number;
    CloseFile(handle);
  }
}

// A line reader started past 4 GB with a limit past 4 GB reads to the end
// of the file; a limit cut to 32 bits would stop it after a few bytes.
TEST_F(LargeFileTest, LineReaderLimitPastFourGigabytes) {
  const std::string tail = "A,1,06-15-93,(D),X.ZIP\r\nB\r\nC,2,06-16-93,(D),Y.ZIP\r\n";
  const std::string path = MakeSparseFile("big.log", kPast4Gb, tail);
  const FileHandle handle = OpenFileForReading(path);
  ASSERT_NE(kNoFile, handle);
  const off_t start = static_cast<off_t>(kPast4Gb - static_cast<int64_t>(tail.size()));
  ASSERT_EQ(start, lseek(handle, start, SEEK_SET));
  LineReader reader;
  StartLineReader(reader, handle, (int64_t{1} << 32) + 3, 16);
  std::vector<std::string> lines;
  for (std::string_view line; ReadWholeLine(reader, line);) {
    lines.emplace_back(line);
  }
  EXPECT_EQ(0, reader.error);
  const std::vector<std::string> expected = {
      "A,1,06-15-93,(D),X.ZIP", "B", "C,2,06-16-93,(D),Y.ZIP"};
  EXPECT_EQ(expected, lines);
  CloseFile(handle);
}

}  // namespace
}  // namespace vorlix
