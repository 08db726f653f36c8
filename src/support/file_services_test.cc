/*
 * Exercises the file services on real files in a temporary directory that lasts for one test. The
 * helpers write and read files with plain stdio, so a service is checked against bytes that it did
 * not move itself, and two of them collect a file's lines through ReadLine and through
 * ReadWholeLine so that the results can be compared. The code behind LastFileError() is shared
 * state that the next service overwrites, so a check of it must follow its call directly. Tests
 * that change the user or the limit of open files run in a forked child, which sends its results
 * back through a pipe.
 */
#include "support/file_services.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "gtest/gtest.h"

namespace vorlix {
namespace {

using namespace std::string_literals;

// Creates the file or cuts an old one to nothing first. It returns void because a fatal ASSERT_NE
// needs that; the assertion leaves this helper only, and the calling test goes on.
void WriteFileBytes(const std::string& path, std::string_view bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr) << path;
  EXPECT_EQ(bytes.size(), std::fwrite(bytes.data(), 1, bytes.size(), file));
  EXPECT_EQ(0, std::fclose(file)) << path;
}

// Gives an empty string both for an empty file and for one that cannot be opened, but the second
// also records a test failure.
std::string FileBytes(const std::string& path) {
  std::string bytes;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    ADD_FAILURE() << "cannot open " << path;
    return bytes;
  }
  char block[4096];
  size_t got;
  while ((got = std::fread(block, 1, sizeof block, file)) > 0) {
    bytes.append(block, got);
  }
  std::fclose(file);
  return bytes;
}

// Uses lstat, so a symbolic link counts by itself, even when its target is gone, and a directory
// counts as well.
bool PathExists(const std::string& path) {
  struct stat status;
  return lstat(path.c_str(), &status) == 0;
}

// F_GETFD only asks for the descriptor's flags, so the check changes neither the file nor its
// position; it fails when the number is not open.
bool IsOpen(int fd) {
  return fcntl(fd, F_GETFD) != -1;
}

// Shows bytes below 20h and from 7Fh up as escapes, so that a failing line
// can be read.
std::string Visible(std::string_view bytes) {
  std::string shown;
  for (const char c : bytes) {
    // A plain char may be signed: B3h would then be negative, pass as a byte below 20h and give a
    // negative index into kHex. As an unsigned byte it splits into B and 3 and is shown as \xB3.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte >= 0x7F) {
      const char* const kHex = "0123456789ABCDEF";
      shown += "\\x";
      shown += kHex[byte >> 4];
      shown += kHex[byte & 0xF];
    } else {
      shown += c;
    }
  }
  return shown;
}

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
  // True while the last call gave a piece without the line's end, so that the next text is added
  // to `line` instead of starting a new one.
  bool inPieces = false;
  while (true) {
    const std::string_view text = ReadLine(handle, lineBuffer);
    // Taken at once and kept, because the code of this one call decides both whether the file is
    // at its end and whether the text is only a piece.
    const int16_t code = LastFileError();
    if (code == kFileEnd) {
      // The file can end right behind a piece that filled the buffer. No call with another code
      // closes that line, so the text held so far is added here.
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
  // ReadWholeLine returns false at the end and on a failed read alike; the check of
  // LastFileError() behind the loop tells the two apart.
  while (ReadWholeLine(reader, line)) {
    // Copies the text, since a view owns no bytes and the next call sets `line` anew.
    lines.emplace_back(line);
  }
  EXPECT_EQ(kFileOk, LastFileError()) << path;
  CloseFile(handle);
  return lines;
}

// Runs `body` in a child process and returns the values that it reported,
// or an empty list with a failure when the child did not finish normally.
std::vector<int32_t> RunInChild(
    const std::function<std::vector<int32_t>()>& body) {
  // Values go through a pipe because a failed expectation inside the child would be recorded only
  // in the child's copy of the test state. The body therefore only gathers numbers, and the parent
  // compares them.
  int pipeFds[2];
  if (pipe(pipeFds) != 0) {
    ADD_FAILURE() << "pipe failed";
    return {};
  }
  const pid_t child = fork();
  if (child == 0) {
    close(pipeFds[0]);
    const std::vector<int32_t> values = body();
    const char* bytes = reinterpret_cast<const char*>(values.data());
    size_t left = values.size() * sizeof(int32_t);
    // write may take fewer bytes than asked, so the loop goes on from where the last call stopped.
    // Exit status 2 makes the parent report a failure instead of using a list that was cut short.
    while (left > 0) {
      const ssize_t put = write(pipeFds[1], bytes, left);
      if (put <= 0) {
        _exit(2);
      }
      bytes += put;
      left -= static_cast<size_t>(put);
    }
    // _exit leaves without flushing the stdio buffers copied from the parent, which would print
    // pending output twice, and keeps the child from running on into the remaining tests.
    _exit(0);
  }
  // The parent must give up its own copy of the write end: read reports the end of a pipe only
  // when no process holds that end open, so the loop below would otherwise never finish.
  close(pipeFds[1]);
  std::string bytes;
  char block[256];
  ssize_t got;
  // The pipe is emptied before waitpid. In the opposite order a child with more output than the
  // pipe holds would block in write while the parent waits for it to exit.
  while ((got = read(pipeFds[0], block, sizeof block)) > 0) {
    bytes.append(block, static_cast<size_t>(got));
  }
  close(pipeFds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    ADD_FAILURE() << "child process failed, status " << status;
    return {};
  }
  // Both processes run the same program, so the bytes can be copied back as they are: 10 values
  // arrive as 40 bytes.
  std::vector<int32_t> values(bytes.size() / sizeof(int32_t));
  std::memcpy(values.data(), bytes.data(), values.size() * sizeof(int32_t));
  return values;
}

// A fresh directory for each test, removed with all it holds afterwards.
class FileServicesTest : public testing::Test {
 protected:
  void SetUp() override {
    const char* base = std::getenv("TMPDIR");
    // An empty TMPDIR is treated like an unset one; otherwise the pattern would begin at the root
    // directory.
    std::string pattern = (base != nullptr && *base != '\0') ? base : "/tmp";
    pattern += "/vorlix_files_XXXXXX";
    // mkdtemp replaces the six X in place, so it needs the writable buffer of the string, and the
    // real name is known only afterwards. It also creates the directory with access for its owner
    // alone.
    ASSERT_NE(nullptr, mkdtemp(pattern.data()));
    tempDir = pattern;
  }
  void TearDown() override {
    // With an error_code remove_all does not throw, so trouble in cleaning up does not turn into a
    // failed test.
    std::error_code ignored;
    std::filesystem::remove_all(tempDir, ignored);
  }
  std::string Path(std::string_view name) const {
    return tempDir + "/" + std::string(name);
  }
  // Writes `bytes` to the file `name` in the temp directory; returns its path.
  std::string MakeFile(std::string_view name, std::string_view bytes) {
    // `name` may lead through a subdirectory, as in "subdir/inner.txt", but that directory must
    // have been made before.
    const std::string path = Path(name);
    WriteFileBytes(path, bytes);
    return path;
  }
  std::string MakeDirectory(std::string_view name) {
    const std::string path = Path(name);
    EXPECT_EQ(0, mkdir(path.c_str(), 0777)) << path;
    return path;
  }

  // Holds no slash at its end; Path() puts one between it and the name.
  std::string tempDir;
};

// Each call of ReadLine on a file and what it should give.
struct ReadLineStep {
  std::string text;
  // In the table below, 83 marks a piece that filled the buffer before the line's CR was found,
  // and 62 means that nothing was left to read.
  int16_t code;
};

// Makes one call for each listed step on the same handle, so every case also checks where the call
// before left the file. The steps repeated at the end show that reading there again changes
// nothing.
TEST_F(FileServicesTest, ReadLineFollowsTheBufferAndTheLineRule) {
  const std::string x69(69, 'x');
  const std::string x70(70, 'x');
  const std::string x100(100, 'x');
  struct Case {
    const char* label;
    std::string content;
    std::vector<ReadLineStep> steps;
  };
  // With a 70-byte buffer, 100 x and CR LF come as 70 bytes with code 83, then the other 30 with
  // code 0. Exactly 70 x give code 83 too, and their CR LF then yields an empty text with code 0:
  // that empty piece tells a caller that the line has ended. In "A\rBC" the B is lost, because the
  // byte behind a CR is skipped whatever it is.
  const Case kCases[] = {
      {"CR LF lines, then the end again and again",
       "AB\r\nCD",
       {{"AB", 0}, {"CD", 0}, {"", 62}, {"", 62}, {"", 62}}},
      {"69 characters fit a 70-byte buffer with their CR",
       x69 + "\r\n",
       {{x69, 0}, {"", 62}}},
      // CR is the buffer's last byte: the unread byte after it is skipped.
      {"CR at the last byte of the buffer, Z skipped unread",
       x69 + "\rZY",
       {{x69, 0}, {"Y", 0}, {"", 62}}},
      {"70 characters fill the buffer",
       x70 + "\r\n",
       {{x70, 83}, {"", 0}, {"", 62}}},
      {"100 characters come in two pieces",
       x100 + "\r\nE",
       {{x70, 83}, {std::string(30, 'x'), 0}, {"E", 0}, {"", 62}}},
      {"a CR without LF skips the byte after it",
       "A\rBC",
       {{"A", 0}, {"C", 0}, {"", 62}}},
      {"an LF alone is ordinary", "A\nB\r\n", {{"A\nB", 0}, {"", 62}}},
      {"1Ah ending the file", "AB\x1A", {{"AB", 0}, {"", 62}}},
      {"a last line of 1Ah alone",
       "AB\r\n\x1A",
       {{"AB", 0}, {"", 0}, {"", 62}}},
      {"1Ah inside a line stays",
       "A\x1A"
       "B\r\n",
       {{"A\x1A"
         "B",
         0}}},
      {"a CR as the last byte of the file", "A\r", {{"A", 0}, {"", 62}}},
      {"empty lines", "\r\n\r\n", {{"", 0}, {"", 0}, {"", 62}}},
      {"an empty file", "", {{"", 62}}},
  };
  for (const Case& c : kCases) {
    const std::string path = MakeFile("lines.txt", c.content);
    const FileHandle handle = OpenFileForReading(path);
    ASSERT_NE(kNoFile, handle) << c.label;
    std::string lineBuffer(70, '\0');
    for (size_t i = 0; i < c.steps.size(); ++i) {
      const std::string_view text = ReadLine(handle, lineBuffer);
      EXPECT_EQ(Visible(c.steps[i].text), Visible(text))
          << c.label << ", call " << i + 1;
      EXPECT_EQ(c.steps[i].code, LastFileError())
          << c.label << ", call " << i + 1;
      if (!text.empty()) {
        // The text must lie at the start of the caller's buffer, so it holds only until that
        // buffer is used again. An empty view is left out, since it may point anywhere.
        EXPECT_EQ(lineBuffer.data(), text.data()) << c.label;
      }
    }
    CloseFile(handle);
  }
}

TEST_F(FileServicesTest, ReadLineRefusesAnEmptyBufferAndABadHandle) {
  const FileHandle handle = OpenFileForReading(MakeFile("a.txt", "AB\r\n"));
  std::string empty;
  // A buffer without room could not even take a CR, so the call is refused before it reads. The
  // next call still finds "AB", which shows that the position did not move.
  EXPECT_EQ("", ReadLine(handle, empty));
  EXPECT_EQ(kFileBadLength, LastFileError());
  std::string lineBuffer(70, '\0');
  EXPECT_EQ("AB", ReadLine(handle, lineBuffer)) << "nothing was consumed";
  CloseFile(handle);
  EXPECT_EQ("", ReadLine(kNoFile, lineBuffer));
  EXPECT_EQ(kFileBadHandle, LastFileError());
}

TEST(SplitLine, TakesTheCrAndTheByteBehindIt) {
  struct Case {
    std::string bytes;
    size_t textLength;
    size_t consumed;
    bool foundCr;
  };
  // `consumed` counts the text, the CR and one byte behind it: "AB\rXCD" gives 2 and 4, leaving
  // "CD". For "AB\r" it is only 3, so the caller has to skip the next byte when it arrives.
  // Without a CR all bytes are text and the two lengths are equal. 1Ah is kept here; dropping it
  // is possible only where the end of the file is known.
  const Case kCases[] = {
      {"AB\r\nCD", 2, 4, true},
      {"AB\rXCD", 2, 4, true},
      {"AB\r", 2, 3, true},  // the byte behind the CR is not here yet
      {"\r\n", 0, 2, true},
      {"AB\x1A", 3, 3, false},
      {"A\nB", 3, 3, false},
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
  // "A\r\n\x1A" gives a second, empty line: the 1Ah is dropped, but it still counts as the start
  // of a line. LF ends nothing, so "A\nB\n" stays a single line with both its LFs.
  const Case kCases[] = {
      {"", {}},
      {"A", {"A"}},
      {"A\r\n", {"A"}},
      {"A\r\nB", {"A", "B"}},
      {"A\rBC", {"A", "C"}},
      {"A\r", {"A"}},
      {"A\r\n\x1A", {"A", ""}},
      {"AB\x1A", {"AB"}},
      {"\r\n\r\n", {"", ""}},
      {"A\nB\n", {"A\nB\n"}},
  };
  for (const Case& c : kCases) {
    const std::string path = MakeFile("lines.txt", c.content);
    // Buffers of 1 to 3 bytes are shorter than some of these lines with their CR LF, so the reader
    // has to grow them and meets a CR and the byte behind it in different reads. The limit of 1000
    // lies above the size of each content.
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
  // In "\r\r\r\n\r" the first CR takes the second, the third takes the LF and the last ends the
  // file, which makes three empty lines. In the last content the lengths 69, 70, 141 and 140 put a
  // line's end just inside, just behind and exactly at the end of 70-byte pieces.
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
    // One byte more than the content means that no line can fill the buffer and come in pieces. It
    // also gives the empty file a buffer of 1 byte, where one of 0 bytes would be refused.
    const std::vector<std::string> expected =
        LinesByReadLine(path, content.size() + 1);
    EXPECT_EQ(expected, LinesByReadLine(path, 70))
        << Visible(content.substr(0, 40));
    // The elements are written as size_t because a braced list in a range loop needs one type, and
    // kLineReaderBufferSize would not match plain int literals.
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
    // Runs from no bytes at all to two bytes past the end of the file. For "A\r\nB\r\n" a limit of
    // 2 leaves "A\r", which is the one line "A". For "AB\x1A\r\nCD\x1A" a limit of 3 leaves 1Ah as
    // the last byte, so it is dropped there although it stays in the line when the whole file is
    // read.
    for (size_t limit = 0; limit <= content.size() + 2; ++limit) {
      const std::string cut = content.substr(0, limit);
      // The shortened copy goes into a file of its own, since "lines.txt" must stay whole for the
      // reader under test: there the limit has to stop the reading, not the end of the file.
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
  // The limit counts from the current position, not from the start of the file. Bytes 6 to 11 are
  // read, so "C" at byte 12 is not given, although the file goes on.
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
  // Each short line is 10 digits and CR LF, 12 bytes, and fits the 16-byte buffer. The second file
  // has 100 + 1 + 100 lines, and the long one takes 10002 bytes with its CR LF.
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
    // Although the short lines make up 1200 bytes, the buffer must keep its 16, so it may not grow
    // with the file. For the long line the room has to lie between 10002 and 20004 bytes, which
    // leaves space for growth by doubling and no more.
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
  // Puts the second CR at index size - 1: 10 bytes of `first`, 2 for CR LF and size - 13 of
  // `second` come before it. The ASSERT_EQ below guards this sum, since the case tests nothing if
  // the CR lies elsewhere.
  const std::string second(size - first.size() - 2 - 1, 'b');
  // X must vanish just like LF, so the third line is "tail" both times. A reader that looked for
  // an LF in the next block would give "Xtail".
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
    EXPECT_EQ((std::vector<std::string>{first, second, "tail"}), lines)
        << Visible(std::string(1, afterCr));
    EXPECT_EQ(size, LineReaderRoom(reader)) << "no line is longer than it";
    CloseFile(handle);
  }
}

TEST_F(FileServicesTest, ReadWholeLineReportsAFailedRead) {
  LineReader reader;
  StartLineReader(reader, kNoFile, 100, 16);
  std::string_view line;
  EXPECT_FALSE(ReadWholeLine(reader, line));
  EXPECT_EQ(kFileBadHandle, LastFileError());
  // A second call fails again, so a caller that loops on the result cannot go round for ever on a
  // bad handle.
  EXPECT_FALSE(ReadWholeLine(reader, line));
}

TEST_F(FileServicesTest, CountLinesCountsCrsAndAnUnendedLastLine) {
  struct Case {
    const char* label;
    std::string content;
    int32_t count;
  };
  // The counts follow one rule: the number of CRs, plus one when the last byte that is not an LF
  // is something other than a CR. "A\r\nB" gives 1 + 1, "A\nB\n" gives 0 + 1 because of its B, and
  // "\n\n" gives 0 because it holds nothing but LFs. A closing 1Ah counts as an unended line.
  const Case kCases[] = {
      {"empty", "", 0},
      {"A", "A", 1},
      {"A CR LF", "A\r\n", 1},
      {"A CR LF B", "A\r\nB", 2},
      {"A CR LF CR LF", "A\r\n\r\n", 2},
      {"A CR LF 1Ah", "A\r\n\x1A", 2},
      {"A LF B LF", "A\nB\n", 1},
      {"LF alone", "\n\n", 0},
      {"CR alone", "A\rB\r", 2},
  };
  std::string scratch(4096, '\0');
  for (const Case& c : kCases) {
    const std::string path = MakeFile("count.txt", c.content);
    EXPECT_EQ(c.count, CountLines(path, scratch)) << c.label;
    EXPECT_EQ(kFileOk, LastFileError()) << c.label;
  }
}

// Blocks of 256 bytes: the count must not depend on where a block ends.
TEST_F(FileServicesTest, CountLinesLooksAcrossBlockBoundaries) {
  const std::string x255(255, 'x');
  const std::string x256(256, 'x');
  const std::string lf256(256, '\n');
  struct Case {
    const char* label;
    std::string content;
    int32_t count;
  };
  // With 256-byte blocks the last block of the two LF cases holds only LFs, so whether a line is
  // still open depends on a byte from the block before. Behind a CR the count stays 1; behind an x
  // no CR was counted and the open line makes it 1. The 4096-byte buffer takes each file at once
  // and must agree.
  const Case kCases[] = {
      {"CR at byte 255, LF at 256", x255 + "\r\nB", 2},
      {"CR LF at bytes 255 and 256, then the end", x255 + "\r\n", 1},
      {"a block of LFs behind a CR", x255 + "\r" + lf256, 1},
      {"a block of LFs behind a text byte", x256 + lf256, 1},
      {"a CR alone in the last block", x256 + "\r", 1},
  };
  std::string small(256, '\0');
  std::string large(4096, '\0');
  for (const Case& c : kCases) {
    const std::string path = MakeFile("count.txt", c.content);
    EXPECT_EQ(c.count, CountLines(path, small)) << c.label;
    EXPECT_EQ(c.count, CountLines(path, large)) << c.label;
  }
}

TEST_F(FileServicesTest, CountLinesKeepsCountsAbove65535) {
  // These values stand around the limit of 16 unsigned bits. A count kept in 16 bits would give 0
  // for 65536 and 4464 for 70000.
  for (const int32_t lines : {65535, 65536, 70000}) {
    std::string content;
    for (int32_t i = 0; i < lines; ++i) {
      content += "L\r\n";
    }
    std::string scratch(4049, '\0');
    EXPECT_EQ(lines, CountLines(MakeFile("many.txt", content), scratch));
  }
}

TEST_F(FileServicesTest, CountLinesFailsWithMinusOne) {
  const std::string existing = MakeFile("a.txt", "A\r\n");
  std::string scratch(4096, '\0');
  std::string short255(255, '\0');
  struct Case {
    const char* label;
    std::string name;
    std::string* scratch;
    int16_t code;
  };
  // -1 keeps a failure apart from an empty file, whose count is 0. A scratch buffer of 255 bytes
  // is refused even for a file of 3 bytes, while other tests pass with 256. A missing directory on
  // the way has a different code from a missing file.
  const Case kCases[] = {
      {"missing file", Path("missing.txt"), &scratch, kFileNotFound},
      {"missing directory", Path("no/a.txt"), &scratch, kFilePathNotFound},
      {"a directory", tempDir, &scratch, kFileAccessDenied},
      {"scratch of 255 bytes", existing, &short255, kFileBadLength},
      {"empty name", "", &scratch, kFileBadName},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(-1, CountLines(c.name, *c.scratch)) << c.label;
    EXPECT_EQ(c.code, LastFileError()) << c.label;
  }
}

TEST_F(FileServicesTest, FileSizeLeavesThePosition) {
  const FileHandle handle = OpenFile(MakeFile("r.dat", std::string(36, 'r')));
  ASSERT_NE(kNoFile, handle);
  ASSERT_EQ(5, lseek(handle, 5, SEEK_SET));
  EXPECT_EQ(36, FileSize(handle));
  EXPECT_EQ(kFileOk, LastFileError());
  // Seeking by 0 from the current position only reports it, so this shows that asking for the size
  // did not leave the handle at the end.
  EXPECT_EQ(5, lseek(handle, 0, SEEK_CUR));
  CloseFile(handle);
  EXPECT_EQ(-1, FileSize(kNoFile));
  EXPECT_EQ(kFileBadHandle, LastFileError());
}

TEST_F(FileServicesTest, PutRecordAppendsAtSizeOverLengthPlusOne) {
  const std::string start =
      "0123456789ab"
      "cdefghijklmn"
      "opqrstuvwxyz";
  const std::string path = MakeFile("r.dat", start);
  const FileHandle handle = OpenFile(path);
  ASSERT_NE(kNoFile, handle);
  // Records are numbered from 1: 36 / 12 + 1 = 4, and record 4 begins at byte (4 - 1) * 12 = 36,
  // right at the end of the file. Writing 12 bytes there leaves the position at 48.
  const int64_t recordNumber = FileSize(handle) / 12 + 1;
  ASSERT_EQ(4, recordNumber);
  PutRecord(handle, "RECORD-FOUR!", recordNumber, 12);
  EXPECT_EQ(kFileOk, LastFileError());
  EXPECT_EQ(48, lseek(handle, 0, SEEK_CUR));

  char record[12];
  GetRecord(handle, record, 2, 12);
  EXPECT_EQ(kFileOk, LastFileError());
  // The record has no NUL behind it, so its length must be given. Record 2 covers bytes 12 to 23.
  EXPECT_EQ("cdefghijklmn", std::string_view(record, 12));
  CloseFile(handle);
  EXPECT_EQ(start + "RECORD-FOUR!", FileBytes(path));
}

TEST_F(FileServicesTest, GetRecordLeavesTheRestOfTheBufferOnAShortRead) {
  const FileHandle handle = OpenFile(MakeFile("r.dat", std::string(40, 'r')));
  ASSERT_NE(kNoFile, handle);
  struct Case {
    const char* label;
    int64_t recordNumber;
    uint16_t recordLength;
    std::string buffer;  // what the 12-byte buffer holds afterwards
    int16_t code;
  };
  // Record 4 begins at byte 36 of 40, so 4 bytes arrive and the other 8 keep their '#'. Record 5
  // would begin at 48, past the end, and changes nothing. For INT64_MAX the product of number and
  // length does not fit 64 bits, so it must be refused, not turned into some other position.
  const Case kCases[] = {
      {"record 1", 1, 12, std::string(12, 'r'), kFileOk},
      {"record 4 of 40 bytes", 4, 12, "rrrr########", kFileEnd},
      {"past the end", 5, 12, std::string(12, '#'), kFileEnd},
      {"length 0", 1, 0, std::string(12, '#'), kFileBadLength},
      {"record 0", 0, 12, std::string(12, '#'), kFileOtherError},
      {"record -3", -3, 12, std::string(12, '#'), kFileOtherError},
      {"record INT64_MIN",
       INT64_MIN,
       12,
       std::string(12, '#'),
       kFileOtherError},
      {"record INT64_MAX",
       INT64_MAX,
       12,
       std::string(12, '#'),
       kFileOtherError},
  };
  for (const Case& c : kCases) {
    // No 12-byte record begins at 7, so any seek made for a refused request would show in the
    // check below.
    ASSERT_EQ(7, lseek(handle, 7, SEEK_SET));
    std::string buffer(12, '#');
    GetRecord(handle, buffer.data(), c.recordNumber, c.recordLength);
    EXPECT_EQ(c.buffer, buffer) << c.label;
    EXPECT_EQ(c.code, LastFileError()) << c.label;
    if (c.code == kFileBadLength || c.code == kFileOtherError) {
      EXPECT_EQ(7, lseek(handle, 0, SEEK_CUR)) << c.label << " moved";
    }
  }
  CloseFile(handle);
}

TEST_F(FileServicesTest, PutRecordRefusesBadNumbersAndLengths) {
  const std::string path = MakeFile("r.dat", "abc");
  const FileHandle handle = OpenFile(path);
  ASSERT_NE(kNoFile, handle);
  PutRecord(handle, "XYZ", 1, 0);
  EXPECT_EQ(kFileBadLength, LastFileError());
  PutRecord(handle, "XYZ", 0, 3);
  EXPECT_EQ(kFileOtherError, LastFileError());
  PutRecord(handle, "XYZ", INT64_MAX, 3);
  EXPECT_EQ(kFileOtherError, LastFileError());
  CloseFile(handle);
  // The three refused calls must not have changed or lengthened the file.
  EXPECT_EQ("abc", FileBytes(path));

  const FileHandle readOnly = OpenFileForReading(path);
  // The number and length are valid here, so the refusal comes from the handle, which was opened
  // without the right to write.
  PutRecord(readOnly, "XYZ", 1, 3);
  EXPECT_EQ(kFileBadHandle, LastFileError());
  CloseFile(readOnly);
}

TEST_F(FileServicesTest, ReadBytesAndWriteBytesMoveAllTheBytes) {
  const std::string path = MakeFile("b.dat", "");
  const FileHandle handle = OpenFile(path);
  ASSERT_NE(kNoFile, handle);
  // The s suffix keeps the NUL and the Z behind it. As a plain C string the text would end after 5
  // bytes instead of 7.
  WriteBytes(handle, "AB\r\n\x1A\0Z"s);
  EXPECT_EQ(kFileOk, LastFileError());
  ASSERT_EQ(0, lseek(handle, 0, SEEK_SET));
  std::string buffer(10, '#');
  EXPECT_EQ(7, ReadBytes(handle, buffer.data(), 10));
  EXPECT_EQ("AB\r\n\x1A\0Z###"s, buffer);
  // 0 means the end of the file and -1 a failure, so a reading loop can tell them apart without
  // looking at the code.
  EXPECT_EQ(0, ReadBytes(handle, buffer.data(), 10));
  CloseFile(handle);
  EXPECT_EQ(-1, ReadBytes(handle, buffer.data(), 10));
  EXPECT_EQ(kFileBadHandle, LastFileError());
  WriteBytes(kNoFile, "A");
  EXPECT_EQ(kFileBadHandle, LastFileError());
}

TEST_F(FileServicesTest, OpenFileNeverCreates) {
  const std::string file = MakeFile("a.txt", "A");
  struct Case {
    const char* label;
    std::string name;
    int16_t code;
  };
  // Each name must fail in the same way for both kinds of opening. A missing last component gives
  // kFileNotFound, even with a slash at its end, while a component before it that is missing or is
  // no directory gives kFilePathNotFound.
  const Case kCases[] = {
      {"missing file", Path("missing.txt"), kFileNotFound},
      {"missing file, name ending in /", Path("missing.txt/"), kFileNotFound},
      {"missing directory", Path("nodir/missing.txt"), kFilePathNotFound},
      {"a file used as a directory", file + "/x.txt", kFilePathNotFound},
      {"a directory", tempDir, kFileAccessDenied},
  };
  for (const Case& c : kCases) {
    for (const bool forReading : {false, true}) {
      const FileHandle handle =
          forReading ? OpenFileForReading(c.name) : OpenFile(c.name);
      EXPECT_EQ(kNoFile, handle) << c.label << ", reading " << forReading;
      EXPECT_EQ(c.code, LastFileError())
          << c.label << ", reading " << forReading;
    }
  }
  EXPECT_FALSE(PathExists(Path("missing.txt")));

  const FileHandle handle = OpenFile(file);
  ASSERT_NE(kNoFile, handle);
  // Handles 0 to 2 are the standard streams, which CloseFile refuses, so an open that returned one
  // of them could not be undone.
  EXPECT_GT(handle, 2);
  EXPECT_EQ(kFileOk, LastFileError());
  WriteBytes(handle, "B");
  EXPECT_EQ(kFileOk, LastFileError()) << "opened for writing";
  CloseFile(handle);
  // "B" and not "AB": a new handle stands at the start of the file, so the write replaced the old
  // byte.
  EXPECT_EQ("B", FileBytes(file));
}

TEST_F(FileServicesTest, CreateEmptyFileCreatesOrCuts) {
  const std::string existing = MakeFile("a.txt", std::string(36, 'a'));
  CreateEmptyFile(existing);
  EXPECT_EQ(kFileOk, LastFileError());
  // All 36 bytes are gone, so calling this on an existing name destroys its content without a
  // warning.
  EXPECT_EQ("", FileBytes(existing));

  const std::string fresh = Path("new.txt");
  CreateEmptyFile(fresh);
  EXPECT_EQ(kFileOk, LastFileError());
  struct stat status;
  ASSERT_EQ(0, stat(fresh.c_str(), &status));
  EXPECT_TRUE(S_ISREG(status.st_mode));
  EXPECT_EQ(0, status.st_size);

  CreateEmptyFile(Path("nodir/new.txt"));
  EXPECT_EQ(kFilePathNotFound, LastFileError());
  CreateEmptyFile(tempDir);
  EXPECT_EQ(kFileAccessDenied, LastFileError());
}

TEST_F(FileServicesTest, DeleteFileRemovesOnlyFiles) {
  const std::string file = MakeFile("a.txt", "A");
  DeleteFile(file);
  EXPECT_EQ(kFileOk, LastFileError());
  EXPECT_FALSE(PathExists(file));
  // Deleting the same name again is reported as kFileNotFound and not passed over as done.
  DeleteFile(file);
  EXPECT_EQ(kFileNotFound, LastFileError());
  DeleteFile(Path("nodir/a.txt"));
  EXPECT_EQ(kFilePathNotFound, LastFileError());
  const std::string directory = MakeDirectory("sub");
  DeleteFile(directory);
  EXPECT_EQ(kFileAccessDenied, LastFileError());
  EXPECT_TRUE(PathExists(directory));
}

TEST_F(FileServicesTest, CloseFileRefusesThePredefinedAndUnknownHandles) {
  for (const FileHandle handle :
       {kNoFile, FileHandle{-7}, FileHandle{0}, FileHandle{1}, FileHandle{2}}) {
    CloseFile(handle);
    EXPECT_EQ(kFileBadHandle, LastFileError()) << handle;
  }
  // The test program still writes to these streams, so a refused handle must really have stayed
  // open and not only have given a code.
  EXPECT_TRUE(IsOpen(0));
  EXPECT_TRUE(IsOpen(1));
  EXPECT_TRUE(IsOpen(2));

  const FileHandle handle = OpenFile(MakeFile("a.txt", "A"));
  ASSERT_NE(kNoFile, handle);
  CloseFile(handle);
  EXPECT_EQ(kFileOk, LastFileError());
  EXPECT_FALSE(IsOpen(handle));
  // Nothing has been opened since the first close, so the number is still free. Had another open
  // reused it, a second close would have hit that file.
  CloseFile(handle);
  EXPECT_EQ(kFileBadHandle, LastFileError()) << "closed twice";
}

TEST_F(FileServicesTest, FileExistsFindsRegularFilesLikeADirectorySearch) {
  MakeFile("report.txt", "R");
  MakeFile(".hidden", "H");
  MakeFile("abbbc", "");
  MakeDirectory("subdir");
  MakeFile("subdir/inner.txt", "I");
  MakeDirectory("onlydirs");
  MakeDirectory("onlydirs/folder");
  MakeDirectory("dotonly");
  MakeFile("dotonly/.profile", "P");
  MakeDirectory("empty");
  // FileExists judges a link by its target: "link" leads to a regular file and counts, "dirlink"
  // leads to a directory and does not.
  ASSERT_EQ(0, symlink(Path("report.txt").c_str(), Path("link").c_str()));
  ASSERT_EQ(0, symlink(Path("subdir").c_str(), Path("dirlink").c_str()));
  struct Case {
    std::string name;
    int16_t result;
  };
  const Case kCases[] = {
      {"report.txt", -1},
      {"missing.txt", 0},
      {"subdir", 0},
      {".hidden", -1},
      {"link", -1},
      {"dirlink", 0},
      {"*.txt", -1},
      {"*.TXT", 0},
      {"report.???", -1},
      {"report.??", 0},
      {"report.????", 0},
      {"a*c", -1},
      {"a*b", 0},
      {"sub*", 0},  // only the directory matches
      {"onlydirs/*", 0},
      {"dotonly/*", -1},
      {"dotonly/.*", -1},
      {"empty/*", 0},
      {"subdir/*.txt", -1},
      {"su?dir/inner.txt", 0},  // wildcards count in the last component only
      {"nodir/*", 0},
      {"report.txt/", 0},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(c.result, FileExists(Path(c.name))) << c.name;
  }
  EXPECT_EQ(0, FileExists(""));
}

TEST_F(FileServicesTest, FileExistsSearchesTheCurrentDirectory) {
  MakeFile("only.log", "L");
  char previous[PATH_MAX];
  ASSERT_NE(nullptr, getcwd(previous, sizeof previous));
  // The current directory belongs to the whole process, so it is set back at the end; later tests
  // would otherwise start in a directory that TearDown has removed.
  ASSERT_EQ(0, chdir(tempDir.c_str()));
  EXPECT_EQ(-1, FileExists("*.log"));
  EXPECT_EQ(-1, FileExists("only.log"));
  EXPECT_EQ(0, FileExists("*.txt"));
  ASSERT_EQ(0, chdir(previous));
}

TEST_F(FileServicesTest, FileExistsAndCountPatternLeaveTheCode) {
  MakeFile("a.txt", "A");
  // Leaves a known code that is not kFileOk. The calls below include one that finds its file and
  // two that do not, and the same code must still stand after them.
  EXPECT_EQ(kNoFile, OpenFile(Path("missing.txt")));
  ASSERT_EQ(kFileNotFound, LastFileError());
  EXPECT_EQ(-1, FileExists(Path("a.txt")));
  EXPECT_EQ(0, FileExists(Path("missing.txt")));
  EXPECT_EQ(0, FileExists(""));
  EXPECT_EQ(2, CountPattern("a,b,c", ","));
  EXPECT_EQ(kFileNotFound, LastFileError());
}

TEST_F(FileServicesTest, EveryServiceClearsTheCodeWhenItStarts) {
  const std::string path = MakeFile("a.txt", "A\r\n");
  std::string scratch(256, '\0');
  std::string lineBuffer(70, '\0');
  const FileHandle handle = OpenFile(path);
  ASSERT_NE(kNoFile, handle);
  // The order matters, as the services share one file and DeleteFile needs the "b.txt" that
  // CreateEmptyFile made just before. PutRecord and WriteBytes write the bytes that are already
  // there, so "A\r\n" stays intact for the services behind them.
  const std::function<void()> kServices[] = {
      [&] { CloseFile(OpenFile(path)); },
      [&] { CloseFile(OpenFileForReading(path)); },
      [&] { FileSize(handle); },
      [&] { CountLines(path, scratch); },
      [&] { ReadLine(handle, lineBuffer); },
      [&] { CreateEmptyFile(Path("b.txt")); },
      [&] { DeleteFile(Path("b.txt")); },
      [&] {
        char record[2];
        GetRecord(handle, record, 1, 2);
      },
      [&] { PutRecord(handle, "A\r", 1, 2); },
      [&] {
        char bytes[3];
        ReadBytes(handle, bytes, 3);
      },
      [&] { WriteBytes(handle, "A\r\n"); },
      [&] {
        LineReader reader;
        StartLineReader(reader, handle, 3, 16);
        std::string_view line;
        ReadWholeLine(reader, line);
      },
      [&] {
        TextReader reader;
        StartTextReader(reader, handle);
        ReadTextLine(reader);
      },
  };
  for (size_t i = 0; i < std::size(kServices); ++i) {
    // Closing kNoFile is an easy way to set an old error. A service that succeeded without
    // clearing the code would leave kFileBadHandle behind.
    CloseFile(kNoFile);
    ASSERT_EQ(kFileBadHandle, LastFileError());
    // The services share the handle and move it, so each starts at byte 0; lseek is a system call
    // and does not touch the code.
    lseek(handle, 0, SEEK_SET);
    kServices[i]();
    EXPECT_EQ(kFileOk, LastFileError()) << "service " << i;
  }
  CloseFile(handle);
}

TEST_F(FileServicesTest, NamesAreRefusedWhenEmptyTooLongOrHoldingNul) {
  const std::string target = MakeFile("f.txt", "F\r\n");
  // Pad the path with "./" to PATH_MAX - 1 bytes, the most that fits with
  // the NUL behind it; one "/" more is too long.
  const std::string head = tempDir + "/";
  // The 5 is the length of "f.txt". If `head` had 30 bytes and PATH_MAX were 4096, 4060 bytes
  // would be left for 2030 times "./". An odd rest is evened out by a second "/", which does not
  // change what the path names.
  const size_t padding = PATH_MAX - 1 - head.size() - 5;
  std::string longest = head + (padding % 2 == 1 ? "/" : "");
  for (size_t i = 0; i < padding / 2; ++i) {
    longest += "./";
  }
  longest += "f.txt";
  ASSERT_EQ(size_t{PATH_MAX - 1}, longest.size());
  const std::string tooLong = "/" + longest;

  std::string scratch(256, '\0');
  const FileHandle handle = OpenFileForReading(longest);
  EXPECT_NE(kNoFile, handle) << "PATH_MAX - 1 bytes fit";
  CloseFile(handle);
  EXPECT_EQ(1, CountLines(longest, scratch));
  EXPECT_EQ(-1, FileExists(longest));

  // As a C string the third name would end at its NUL and mean the existing target, so
  // CreateEmptyFile would cut that file and DeleteFile remove it. The NUL must therefore be looked
  // for in the full length of the name before any system call is made.
  const std::string kBadNames[] = {"", tooLong, target + "\0"s, "f\0.txt"s};
  for (const std::string& name : kBadNames) {
    // Only the length goes into the label, since a name can be thousands of bytes long or hold a
    // NUL.
    const std::string label = "name of " + std::to_string(name.size());
    EXPECT_EQ(kNoFile, OpenFile(name)) << label;
    EXPECT_EQ(kFileBadName, LastFileError()) << label;
    EXPECT_EQ(kNoFile, OpenFileForReading(name)) << label;
    EXPECT_EQ(kFileBadName, LastFileError()) << label;
    CreateEmptyFile(name);
    EXPECT_EQ(kFileBadName, LastFileError()) << label;
    DeleteFile(name);
    EXPECT_EQ(kFileBadName, LastFileError()) << label;
    EXPECT_EQ(-1, CountLines(name, scratch)) << label;
    EXPECT_EQ(kFileBadName, LastFileError()) << label;
    EXPECT_EQ(0, FileExists(name)) << label;
  }
  EXPECT_EQ("F\r\n", FileBytes(target)) << "a name with NUL touched the file";
}

// Root passes every permission check, so the checks run in a child that
// has become the user nobody (65534) when the tests run as root.
TEST_F(FileServicesTest, PermissionsGiveTheirCodes) {
  const std::string readOnly = MakeFile("readonly.txt", "KEEP");
  const std::string secret = MakeFile("secret.txt", "S");
  const std::string locked = MakeDirectory("locked");
  const std::string lockedFile = MakeFile("locked/kept.txt", "K");
  ASSERT_EQ(0, chmod(readOnly.c_str(), 0444));
  ASSERT_EQ(0, chmod(secret.c_str(), 0000));
  // Without the write bit on the directory no entry can be added or removed, whatever the mode of
  // the file itself.
  ASSERT_EQ(0, chmod(locked.c_str(), 0555));
  // mkdtemp gave access to the owner alone, so the user nobody could not even reach the files
  // inside.
  ASSERT_EQ(0, chmod(tempDir.c_str(), 0755));

  // A value that none of the expected results has, so that the parent can tell "could not become
  // nobody" from a real result.
  constexpr int32_t kCannotDrop = -1000;
  const std::vector<int32_t> results = RunInChild([&]() {
    // The groups must go before the user: once setuid has given up root, the process may no longer
    // change them. This cannot be undone, which is one more reason for the child.
    if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 ||
                           setuid(65534) != 0)) {
      return std::vector<int32_t>{kCannotDrop};
    }
    std::vector<int32_t> values;
    const FileHandle reading = OpenFileForReading(readOnly);
    values.push_back(reading == kNoFile ? LastFileError() : 0);
    CloseFile(reading);
    values.push_back(OpenFile(readOnly));
    values.push_back(LastFileError());
    CreateEmptyFile(readOnly);
    values.push_back(LastFileError());
    CreateEmptyFile(locked + "/new.txt");
    values.push_back(LastFileError());
    values.push_back(OpenFileForReading(secret));
    values.push_back(LastFileError());
    std::string scratch(256, '\0');
    values.push_back(CountLines(secret, scratch));
    values.push_back(LastFileError());
    DeleteFile(lockedFile);
    values.push_back(LastFileError());
    return values;
  });
  // Gives the write bit back so that TearDown can empty the directory. It stands before the skip,
  // which leaves the test at once.
  chmod(locked.c_str(), 0755);
  if (!results.empty() && results[0] == kCannotDrop) {
    GTEST_SKIP() << "running as root and cannot become nobody (65534)";
  }
  struct Expected {
    const char* label;
    int32_t value;
  };
  // The entries stand in the order of the push_back calls in the child, and the two lists must be
  // changed together. The size check below stops the test when the child returned nothing. The
  // same read-only file gives kFileAccessDenied when opened for writing but kFileReadOnly when
  // created.
  const Expected kExpected[] = {
      {"OpenFileForReading a read-only file: code", 0},
      {"OpenFile a read-only file: handle", kNoFile},
      {"OpenFile a read-only file: code", kFileAccessDenied},
      {"CreateEmptyFile a read-only file: code", kFileReadOnly},
      {"CreateEmptyFile in a locked directory: code", kFileNoAttributes},
      {"OpenFileForReading an unreadable file: handle", kNoFile},
      {"OpenFileForReading an unreadable file: code", kFileAccessDenied},
      {"CountLines an unreadable file", -1},
      {"CountLines an unreadable file: code", kFileAccessDenied},
      {"DeleteFile in a locked directory: code", kFileAccessDenied},
  };
  ASSERT_EQ(std::size(kExpected), results.size());
  for (size_t i = 0; i < results.size(); ++i) {
    EXPECT_EQ(kExpected[i].value, results[i]) << kExpected[i].label;
  }
  // The refused CreateEmptyFile must not have cut the file before it failed.
  EXPECT_EQ("KEEP", FileBytes(readOnly));
  EXPECT_FALSE(PathExists(locked + "/new.txt"));
  EXPECT_TRUE(PathExists(lockedFile));
}

TEST_F(FileServicesTest, RunningOutOfHandlesGivesCode78) {
  const std::string path = MakeFile("a.txt", "A\r\n");
  const std::vector<int32_t> results = RunInChild([&]() {
    struct rlimit limit;
    getrlimit(RLIMIT_NOFILE, &limit);
    // A limit of 0 forbids new descriptors but leaves the open ones working, so the child can
    // still send its results through the pipe.
    limit.rlim_cur = 0;
    std::vector<int32_t> values;
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) {
      // An empty list differs from the expected four values, so the test fails when the limit
      // cannot be lowered.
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
    // Only a privileged process may raise its hard limit. For others setrlimit fails when the
    // present one is too low, and the test is skipped.
    if (limit.rlim_max < kFirstTooLarge + 16) {
      limit.rlim_max = kFirstTooLarge + 16;
    }
    limit.rlim_cur = limit.rlim_max;
    const int spare = open(path.c_str(), O_RDONLY);
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0 || spare < 0) {
      return std::vector<int32_t>{kCannotRaise};
    }
    for (int fd = 0; fd < kFirstTooLarge; ++fd) {
      // Only closed numbers are filled; dup2 onto an open one would replace it, and the pipe to
      // the parent is among them. Afterwards 0 to 32767 are all taken, and since open gives the
      // lowest free number, the next one is 32768.
      if (!IsOpen(fd) && dup2(spare, fd) != fd) {
        return std::vector<int32_t>{kCannotRaise};
      }
    }
    std::vector<int32_t> values;
    values.push_back(OpenFile(path));
    values.push_back(LastFileError());
    // The expected 0 shows that the service closed the descriptor it could not return; nobody else
    // would know its number.
    values.push_back(IsOpen(kFirstTooLarge) ? 1 : 0);
    return values;
  });
  if (!results.empty() && results[0] == kCannotRaise) {
    GTEST_SKIP() << "cannot raise the limit of open files above 32768";
  }
  EXPECT_EQ((std::vector<int32_t>{kNoFile, kFileTooManyOpen, 0}), results);
}

TEST(CountPattern, CountsMatchesWithoutOverlap) {
  struct Case {
    std::string_view text;
    std::string_view pattern;
    int16_t count;
  };
  // After a match the search goes on behind it: "AAAAA" has "AA" at 0 and at 2, and the last A is
  // left over. "?" matches any one character, but only in the pattern, so the text "a?b" counts 3.
  // An empty pattern counts 0.
  const Case kCases[] = {
      {"a,b,,c", ",", 3},
      {"AAAA", "AA", 2},
      {"AAAAA", "AA", 2},
      {"xyz", "?", 3},
      {"", ",", 0},
      {"abc", "", 0},
      {"ab", "abc", 0},
      {"abc", "abc", 1},
      {"aXcaYc", "a?c", 2},
      {"ABab", "ab", 1},  // case counts
      {"\xB3\xB3\xB3", "\xB3", 3},
      {"a?b", "?", 3},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(c.count, CountPattern(c.text, c.pattern))
        << Visible(c.text) << " / " << Visible(c.pattern);
  }
}

TEST(CountPattern, WrapsAt16Bits) {
  // The result has 16 signed bits and wraps silently: 32768 becomes -32768, and 65537 becomes
  // 65537 - 65536 = 1.
  EXPECT_EQ(-32768, CountPattern(std::string(32768, ','), ","));
  EXPECT_EQ(1, CountPattern(std::string(65537, ','), ","));
}

// The size of the blocks that a TextReader reads.
size_t TextBlockSize() {
  TextReader probe;
  // Starting a reader sets up its buffer without reading, so no open file is needed to learn the
  // size.
  StartTextReader(probe, kNoFile);
  return probe.buffer.size();
}

TEST_F(FileServicesTest, ReadTextLineSplitsAtCrAndStopsAtTheMark) {
  const size_t block = TextBlockSize();
  // `nearly` takes two bytes off the block, so a smaller block would make the length wrap round to
  // a huge number.
  ASSERT_GT(block, 2u);
  const std::string full(block - 1, 'x');
  const std::string nearly(block - 2, 'y');
  const std::string huge(3 * block + 5, 'z');
  struct Case {
    const char* label;
    std::string content;
    std::vector<std::string> lines;
    bool markSeen;
  };
  // A CR ends a line and takes only an LF with it, so "A\rB\r" keeps its B, unlike with ReadLine.
  // Of "\r\n\n" the second LF belongs to the next line. 1Ah ends the data wherever it stands:
  // behind "B" the rest, "C\r\nD\r\n", is never given. `full` puts the CR on the last byte of a
  // block and the LF in the next.
  const Case kCases[] = {
      {"CR LF", "A\r\nB\r\n", {"A", "B"}, false},
      {"CR alone", "A\rB\r", {"A", "B"}, false},
      {"LF alone is ordinary", "A\nB\r\n\nC", {"A\nB", "\nC"}, false},
      {"LF LF behind CR", "A\r\n\nB", {"A", "\nB"}, false},
      {"empty lines", "\r\n\r\n", {"", ""}, false},
      {"1Ah in the middle",
       "A\r\nB\x1A"
       "C\r\nD\r\n",
       {"A", "B"},
       true},
      {"1Ah alone", "\x1A", {}, true},
      {"no final line end", "A\r\nB", {"A", "B"}, false},
      {"empty file", "", {}, false},
      {"CR at the end of a block, LF in the next",
       full + "\r\nB",
       {full, "B"},
       false},
      {"CR LF at the end of a block", nearly + "\r\nB", {nearly, "B"}, false},
      {"CR at the end of a block, then the end", full + "\r", {full}, false},
      {"1Ah first in a block", full + "\r\x1A", {full}, true},
      {"a line longer than three blocks", huge + "\r\nE", {huge, "E"}, false},
  };
  for (const Case& c : kCases) {
    const FileHandle handle =
        OpenFileForReading(MakeFile("text.txt", c.content));
    ASSERT_NE(kNoFile, handle) << c.label;
    TextReader reader;
    StartTextReader(reader, handle);
    for (size_t i = 0; i < c.lines.size(); ++i) {
      const std::string line = ReadTextLine(reader);
      EXPECT_EQ(c.lines[i].size(), line.size()) << c.label << ", line " << i;
      // Compared inside EXPECT_TRUE so that a failure prints 40 characters at most, not a line
      // longer than three blocks.
      EXPECT_TRUE(c.lines[i] == line)
          << c.label << ", line " << i << ": " << Visible(line.substr(0, 40));
    }
    EXPECT_EQ("", ReadTextLine(reader)) << c.label;
    // An empty result can also be an empty line, so only endOfData tells a caller that there was
    // no line.
    EXPECT_TRUE(reader.endOfData) << c.label;
    EXPECT_EQ(c.markSeen, reader.markSeen) << c.label;
    const size_t begin = reader.begin;
    const size_t end = reader.end;
    EXPECT_EQ("", ReadTextLine(reader)) << c.label;
    EXPECT_EQ(begin, reader.begin) << c.label << ": a read at the end moved";
    EXPECT_EQ(end, reader.end) << c.label;
    EXPECT_EQ(kFileOk, LastFileError()) << c.label;
    CloseFile(handle);
  }
}

TEST_F(FileServicesTest, ReadTextLineReportsAFailedRead) {
  TextReader reader;
  StartTextReader(reader, kNoFile);
  EXPECT_EQ("", ReadTextLine(reader));
  EXPECT_EQ(kFileBadHandle, LastFileError());
  // A failed read also sets endOfData, so a loop that waits for it comes to an end; only the code
  // shows that the data was not read to its real end.
  EXPECT_TRUE(reader.endOfData);
  EXPECT_FALSE(reader.markSeen);
}

}  // namespace
}  // namespace vorlix
