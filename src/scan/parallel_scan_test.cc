#include "scan/parallel_scan.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "run_util.h"
#include "reference/file_services.h"
#include "support/process/threads.h"

namespace vorlix {
namespace {

TEST(LineStartBehind, StartsBehindTheFirstLineEnd) {
  struct Case {
    std::string_view bytes;
    size_t from;
    size_t start;  // npos: the bytes do not tell
  };
  constexpr size_t kOpen = std::string_view::npos;
  const Case kCases[] = {
      {"AB\r\nC", 0, 4},
      {"AB\r\nC", 3, 4},  // the LF of a CR LF
      {"AB\nC", 0, 3},
      {"AB\rC", 0, 3},    // a CR alone
      {"A\r\r\nB", 0, 2},  // a CR alone, then a CR LF
      {"A\r\r\nB", 2, 4},
      {"A\n\nB", 2, 3},   // an empty line
      {"A\r", 0, kOpen},  // the byte behind the CR decides
      {"ABC", 0, kOpen},
      {"", 0, kOpen},
      {"A\x1A\r\nB", 0, 4},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(c.start, LineStartBehind(c.bytes, c.from))
        << ::testing::PrintToString(std::string(c.bytes)) << " from " << c.from;
  }
}

// Returns the whole lines of the `bytes` bytes that `handle` holds from
// its position, as a line reader gives them.
std::vector<std::string> LinesOf(FileHandle handle, int64_t bytes) {
  LineReader reader;
  StartLineReader(reader, handle, bytes, 64);
  std::vector<std::string> lines;
  std::string_view line;
  while (ReadWholeLine(reader, line)) {
    lines.emplace_back(line);
  }
  return lines;
}

// Returns the whole lines of the `bytes` bytes of `handle` from its byte
// `offset`, read at offsets as the scan's threads read them.
std::vector<std::string> LinesAt(FileHandle handle, int64_t offset,
                                 int64_t bytes) {
  LineReader reader;
  StartLineReaderAt(reader, handle, offset, bytes, 64);
  std::vector<std::string> lines;
  std::string_view line;
  while (ReadWholeLine(reader, line)) {
    lines.emplace_back(line);
  }
  return lines;
}

// Logs of every line end, with CRs and LFs where the bounds fall, split in
// any number of ranges: each range starts at a line start, and reading the
// ranges one after the other gives exactly the lines of the whole log.
TEST(SplitLogIntoRanges, RangesReadTheLinesOfTheWholeLog) {
  std::mt19937 random(5);
  const std::string_view kPieces[] = {"\r\n", "\r", "\n", "A", "BC", "\x1A",
                                      "\r\r", "\n\n", "(D)"};
  testing::TempDir dir;
  const std::string path = dir.File("log");
  for (int round = 0; round < 300; ++round) {
    std::string log;
    // Some logs shorter than the ranges are many.
    const int pieces = static_cast<int>(random() % (round % 3 == 0 ? 6 : 3000));
    for (int k = 0; k < pieces; ++k) {
      log += kPieces[random() % std::size(kPieces)];
    }
    // A line longer than the read size near a bound.
    if (round % 7 == 0) {
      log.insert(log.size() / 2, std::string(5000 + random() % 5000, 'L'));
    }
    testing::WriteFileBytes(path, log);
    const int64_t size = static_cast<int64_t>(log.size());
    const FileHandle whole = OpenFileForReading(path);
    const std::vector<std::string> expected = LinesOf(whole, size);
    CloseFile(whole);

    const int count = 1 + static_cast<int>(random() % 9);
    // All ranges are read through the one handle, at their offsets.
    const FileHandle log0 = OpenFileForReading(path);
    const std::vector<int64_t> bounds = SplitLogIntoRanges(log0, size, count);
    ASSERT_EQ(static_cast<size_t>(count) + 1, bounds.size());
    EXPECT_EQ(0, bounds.front());
    EXPECT_EQ(size, bounds.back());
    std::vector<std::string> lines;
    for (size_t k = 0; k + 1 < bounds.size(); ++k) {
      const int64_t begin = bounds[k];
      const int64_t end = bounds[k + 1];
      ASSERT_LE(begin, end) << "round " << round;
      if (begin > 0 && begin < size) {
        // Behind an LF, or behind a CR that no LF follows.
        const char before = log[static_cast<size_t>(begin - 1)];
        EXPECT_TRUE(before == '\n' ||
                    (before == '\r' && log[static_cast<size_t>(begin)] != '\n'))
            << "round " << round << ", bound " << begin;
      }
      for (std::string& line : LinesAt(log0, begin, end - begin)) {
        lines.push_back(std::move(line));
      }
    }
    CloseFile(log0);
    ASSERT_EQ(expected, lines) << "round " << round << ", " << count
                               << " ranges of " << size << " bytes";
  }
}

// A log whose bytes cannot be read is one range, whatever the count: no
// bound is guessed where no line end could be looked for.
TEST(SplitLogIntoRanges, AHandleThatCannotBeReadGivesOneRange) {
  testing::TempDir dir;
  const std::string path = dir.File("log");
  std::string log;
  for (int k = 0; k < 200; ++k) {
    log += "A,1,12-20-26,(D),FILE.ZIP\r\n";
  }
  testing::WriteFileBytes(path, log);
  ASSERT_EQ(0, mkdir(dir.File("folder").c_str(), 0700));
  struct Case {
    const char* label;
    std::string path;
    int flags;
  };
  const Case kCases[] = {
      {"a handle open for writing only", path, O_WRONLY},
      {"a folder's handle", dir.File("folder"), O_RDONLY | O_DIRECTORY},
  };
  const int64_t size = static_cast<int64_t>(log.size());
  for (const Case& c : kCases) {
    const int fd = open(c.path.c_str(), c.flags | O_CLOEXEC);
    ASSERT_GE(fd, 0) << c.label;
    for (int count = 1; count <= kMostThreads; ++count) {
      EXPECT_EQ((std::vector<int64_t>{0, size}),
                SplitLogIntoRanges(fd, size, count))
          << c.label << ", " << count << " ranges";
    }
    close(fd);
  }
}

TEST(ScanThreadCount, OneBelowTheSmallestSizeAndAtMostEight) {
  struct Case {
    const char* threads;   // VORLIX_THREADS, or nullptr
    const char* minBytes;  // VORLIX_THREAD_MIN_BYTES, or nullptr
    int64_t logSize;
    int lowest;
    int highest;
  };
  const Case kCases[] = {
      {nullptr, nullptr, kThreadMinBytes - 1, 1, 1},
      {nullptr, nullptr, kThreadMinBytes, 1, kMostThreads},
      {"1", nullptr, kThreadMinBytes * 4, 1, 1},
      {"3", nullptr, kThreadMinBytes, 3, 3},
      {"64", nullptr, kThreadMinBytes, 8, 8},
      {"5", "100", 99, 1, 1},
      {"5", "100", 100, 5, 5},
      {"5", "0", 0, 5, 5},
  };
  for (const Case& c : kCases) {
    if (c.threads != nullptr) {
      setenv("VORLIX_THREADS", c.threads, 1);
    } else {
      unsetenv("VORLIX_THREADS");
    }
    if (c.minBytes != nullptr) {
      setenv("VORLIX_THREAD_MIN_BYTES", c.minBytes, 1);
    } else {
      unsetenv("VORLIX_THREAD_MIN_BYTES");
    }
    const int count = ScanThreadCount(c.logSize);
    EXPECT_LE(c.lowest, count) << c.logSize;
    EXPECT_GE(c.highest, count) << c.logSize;
  }
  unsetenv("VORLIX_THREADS");
  unsetenv("VORLIX_THREAD_MIN_BYTES");
}

}  // namespace
}  // namespace vorlix
