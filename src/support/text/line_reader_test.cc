#include "support/text/line_reader.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "gtest/gtest.h"
#include "reference/file_open.h"
#include "reference/file_test_util.h"
#include "reference/text_lines.h"

namespace vorlix {
namespace {

// The lines of a file as ReadLine gives them through a buffer of
// `bufferSize` bytes, the pieces of a line (code 83) joined again.
std::vector<std::string> LinesByReadLine(const std::string& path,
                                         size_t bufferSize) {
  std::vector<std::string> lines;
  const FileHandle handle = OpenFileForReading(path);
  if (handle == kNoFile) {
    ADD_FAILURE() << "cannot open " << path;
    return lines;
  }
  std::string lineBuffer(bufferSize, '\0');
  std::string line;
  bool inPieces = false;
  while (true) {
    const std::string_view text = ReadLine(handle, lineBuffer);
    const int16_t code = LastFileError();
    if (code == kFileEnd) {
      if (inPieces) {
        lines.push_back(line);
      }
      break;
    }
    line.append(text);
    inPieces = code == kFileBadLength;
    if (!inPieces) {
      lines.push_back(line);
      line.clear();
    }
  }
  CloseFile(handle);
  return lines;
}

// The lines of a file as ReadWholeLine gives them, reading at most `limit`
// bytes through a buffer of `bufferSize` bytes to begin with.
std::vector<std::string> LinesByLineReader(const std::string& path,
                                           size_t bufferSize, int64_t limit) {
  std::vector<std::string> lines;
  const FileHandle handle = OpenFileForReading(path);
  if (handle == kNoFile) {
    ADD_FAILURE() << "cannot open " << path;
    return lines;
  }
  LineReader reader;
  StartLineReader(reader, handle, limit, bufferSize);
  std::string_view line;
  while (ReadWholeLine(reader, line)) {
    lines.emplace_back(line);
  }
  EXPECT_EQ(0, reader.error) << path;
  CloseFile(handle);
  return lines;
}

TEST(SplitLine, TakesCrLfCrOrLf) {
  struct Case {
    std::string bytes;
    size_t textLength;
    size_t consumed;
    bool foundCr;
  };
  const Case kCases[] = {
      {"AB\r\nCD", 2, 4, true},
      {"AB\rXCD", 2, 3, true},
      {"AB\r", 2, 3, true},  // the byte behind the CR is not here yet
      {"\r\n", 0, 2, true},
      {"AB\x1A", 3, 3, false},
      {"A\nB", 1, 2, true},
      {"\n\r\n", 0, 1, true},
      {"", 0, 0, false},
  };
  for (const Case& c : kCases) {
    const LineSplit split = SplitLine(c.bytes);
    EXPECT_EQ(c.textLength, split.textLength) << Visible(c.bytes);
    EXPECT_EQ(c.consumed, split.consumed) << Visible(c.bytes);
    EXPECT_EQ(c.foundCr, split.foundCr) << Visible(c.bytes);
  }
}

TEST_F(FileServicesTest, ReadWholeLineGivesTheExpectedLines) {
  struct Case {
    std::string content;
    std::vector<std::string> lines;
  };
  const Case kCases[] = {
      {"", {}},
      {"A", {"A"}},
      {"A\r\n", {"A"}},
      {"A\r\nB", {"A", "B"}},
      {"A\rBC", {"A", "BC"}},
      {"A\r", {"A"}},
      {"A\r\n\x1A", {"A", ""}},
      {"AB\x1A", {"AB"}},
      {"\r\n\r\n", {"", ""}},
      {"A\nB\n", {"A", "B"}},
      {"A\r\nB\nC\rD", {"A", "B", "C", "D"}},
      {"\n\n", {"", ""}},
  };
  for (const Case& c : kCases) {
    const std::string path = MakeFile("lines.txt", c.content);
    for (const size_t bufferSize : {1, 2, 3, 64}) {
      EXPECT_EQ(c.lines, LinesByLineReader(path, bufferSize, 1000))
          << Visible(c.content) << ", buffer " << bufferSize;
    }
  }
}

// ReadWholeLine must give what ReadLine gives with a buffer larger than the
// file, and what joining ReadLine's 70-byte pieces gives, for every buffer
// size, so that CRs and their next bytes fall on every block boundary.
TEST_F(FileServicesTest, ReadWholeLineMatchesReadLine) {
  const std::string longLine(10000, 'x');
  const std::string kContents[] = {
      "",
      "A",
      "A\r\nB\r\n",
      "AB\r\nCD\r\n\r\nEF",
      "A\rBC\rD",
      "\r\r\r\n\r",
      "A\r\n\x1A",
      "AB\x1A\r\nCD\x1A",
      "A\nB\nC\r\nD\n",
      "one\r\n" + longLine + "\r\ntwo\r\n" + longLine,
      std::string(69, 'a') + "\r\n" + std::string(70, 'b') + "\r\n" +
          std::string(141, 'c') + "\rX" + std::string(140, 'd'),
  };
  for (const std::string& content : kContents) {
    const std::string path = MakeFile("lines.txt", content);
    const std::vector<std::string> expected =
        LinesByReadLine(path, content.size() + 1);
    EXPECT_EQ(expected, LinesByReadLine(path, 70))
        << Visible(content.substr(0, 40));
    for (const size_t bufferSize : {size_t{1},
                                    size_t{2},
                                    size_t{3},
                                    size_t{4},
                                    size_t{5},
                                    size_t{7},
                                    size_t{16},
                                    size_t{70},
                                    size_t{4096},
                                    kLineReaderBufferSize}) {
      EXPECT_EQ(expected, LinesByLineReader(path, bufferSize, content.size()))
          << Visible(content.substr(0, 40)) << ", buffer " << bufferSize;
    }
  }
}

// Reading at most `limit` bytes must give the lines of the file cut there,
// including a limit that falls between a CR and the byte behind it.
TEST_F(FileServicesTest, ReadWholeLineStopsAtTheByteLimit) {
  const std::string kContents[] = {
      "A\r\nB\r\n",
      "AB\r\nCD\r\n\r\nEF",
      "A\rBC\rD",
      "A\r\n\x1A",
      "AB\x1A\r\nCD\x1A",
      std::string(300, 'x') + "\r\n" + std::string(300, 'y'),
  };
  for (const std::string& content : kContents) {
    const std::string path = MakeFile("lines.txt", content);
    for (size_t limit = 0; limit <= content.size() + 2; ++limit) {
      const std::string cut = content.substr(0, limit);
      const std::vector<std::string> expected =
          LinesByReadLine(MakeFile("cut.txt", cut), cut.size() + 1);
      for (const size_t bufferSize : {size_t{1}, size_t{3}, size_t{70}}) {
        EXPECT_EQ(
            expected,
            LinesByLineReader(path, bufferSize, static_cast<int64_t>(limit)))
            << Visible(content.substr(0, 20)) << ", limit " << limit
            << ", buffer " << bufferSize;
      }
    }
  }
}

TEST_F(FileServicesTest, ReadWholeLineStartsAtTheFilePosition) {
  const FileHandle handle =
      OpenFileForReading(MakeFile("lines.txt", "skip\r\nA\r\nB\r\nC"));
  ASSERT_NE(kNoFile, handle);
  ASSERT_EQ(6, lseek(handle, 6, SEEK_SET));
  LineReader reader;
  StartLineReader(reader, handle, 6, 4);  // "A" CR LF "B" CR LF
  std::vector<std::string> lines;
  std::string_view line;
  while (ReadWholeLine(reader, line)) {
    lines.emplace_back(line);
  }
  EXPECT_EQ((std::vector<std::string>{"A", "B"}), lines);
  CloseFile(handle);
}

TEST_F(FileServicesTest, ReadWholeLineGrowsItsBufferOnlyForALongLine) {
  std::string shortLines;
  for (int i = 0; i < 100; ++i) {
    shortLines += "0123456789\r\n";
  }
  const std::string longLine(10000, 'x');
  struct Case {
    const char* label;
    std::string content;
    size_t lineCount;
    size_t longest;  // bytes of the longest line with its CR LF
  };
  const Case kCases[] = {
      {"short lines", shortLines, 100, 12},
      {"a long line", shortLines + longLine + "\r\n" + shortLines, 201, 10002},
  };
  for (const Case& c : kCases) {
    const FileHandle handle = OpenFileForReading(MakeFile("l.txt", c.content));
    ASSERT_NE(kNoFile, handle);
    LineReader reader;
    StartLineReader(reader, handle, c.content.size(), 16);
    std::string_view line;
    size_t count = 0;
    while (ReadWholeLine(reader, line)) {
      ++count;
    }
    EXPECT_EQ(c.lineCount, count) << c.label;
    if (c.longest <= 16) {
      EXPECT_EQ(16u, LineReaderRoom(reader)) << c.label;
    } else {
      EXPECT_GE(LineReaderRoom(reader), c.longest) << c.label;
      EXPECT_LE(LineReaderRoom(reader), 2 * c.longest) << c.label;
    }
    CloseFile(handle);
  }
}

// The default buffer: a CR as its last byte, with the byte that the rule
// skips in the next block.
TEST_F(FileServicesTest, ReadWholeLineHandlesACrAtTheEndOfTheDefaultBuffer) {
  const size_t size = kLineReaderBufferSize;
  const std::string first(10, 'a');
  const std::string second(size - first.size() - 2 - 1, 'b');
  for (const char afterCr : {'\n', 'X'}) {
    const std::string content =
        first + "\r\n" + second + "\r" + afterCr + "tail";
    ASSERT_EQ('\r', content[size - 1]);
    const FileHandle handle = OpenFileForReading(MakeFile("big.txt", content));
    ASSERT_NE(kNoFile, handle);
    LineReader reader;
    StartLineReader(reader, handle, content.size());
    std::vector<std::string> lines;
    std::string_view line;
    while (ReadWholeLine(reader, line)) {
      lines.emplace_back(line);
    }
    // The CR ends the buffer: the LF behind it, read with the next block,
    // belongs to the line end; an X starts the next line.
    const std::string last = afterCr == '\n' ? "tail" : "Xtail";
    EXPECT_EQ((std::vector<std::string>{first, second, last}), lines)
        << Visible(std::string(1, afterCr));
    EXPECT_EQ(size, LineReaderRoom(reader)) << "no line is longer than it";
    CloseFile(handle);
  }
}

TEST_F(FileServicesTest, ReadWholeLineReportsAFailedRead) {
  LineReader reader;
  StartLineReader(reader, -1, 100, 16);
  std::string_view line;
  EXPECT_FALSE(ReadWholeLine(reader, line));
  EXPECT_EQ(EBADF, reader.error);
  EXPECT_FALSE(ReadWholeLine(reader, line));
  EXPECT_EQ(EBADF, reader.error) << "the error stays once the data ended";
  StartLineReader(reader, -1, 0, 16);
  EXPECT_EQ(0, reader.error) << "a new start forgets it";
}

// A source's failure ends the lines with the source's own error number
// (a decompressor's EIO for damaged data), after the lines it gave whole.
TEST(LineReader, KeepsTheErrorNumberOfASourceThatFails) {
  struct Source {
    std::string_view bytes;
    int error;
    bool given = false;
  };
  const auto read = [](void* self, char* buffer,
                       size_t size) -> posix::Result<size_t> {
    Source& source = *static_cast<Source*>(self);
    if (source.given) {
      return {0, source.error};
    }
    source.given = true;
    const size_t count = std::min(size, source.bytes.size());
    std::memcpy(buffer, source.bytes.data(), count);
    return {count, 0};
  };
  for (const int error : {EIO, EBADF, ENOMEM}) {
    Source source{"AB\r\nCD", error};
    LineReader reader;
    StartLineReaderFrom(reader, read, &source, 64);
    std::string_view line;
    ASSERT_TRUE(ReadWholeLine(reader, line));
    EXPECT_EQ("AB", line);
    EXPECT_FALSE(ReadWholeLine(reader, line)) << "a failed read ends the data";
    EXPECT_EQ(error, reader.error);
  }
}

}  // namespace
}  // namespace vorlix
