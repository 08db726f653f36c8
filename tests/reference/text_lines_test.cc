/*
 * Checks ReadLine, CountLines and the TextReader calls against small files whose exact bytes stand
 * in tables of cases. A case writes its file, reads it through the services and compares the text
 * or count and the code of LastFileError(). Many contents put a line end at or across the end of a
 * buffer, where a CR can't be judged until the byte behind it is read.
 */
#include "reference/text_lines.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "reference/file_open.h"
#include "reference/file_test_util.h"

namespace vorlix {
namespace {

// Each call of ReadLine on a file and what it should give.
struct ReadLineStep {
  std::string text;
  int16_t code;
};

// ReadLine reads a whole buffer and then seeks back behind the line end it found, so the steps of
// a case run in order on one handle, each starting where the last one stopped.
TEST_F(FileServicesTest, ReadLineFollowsTheBufferAndTheLineRule) {
  const std::string x69(69, 'x');
  const std::string x70(70, 'x');
  const std::string x100(100, 'x');
  struct Case {
    const char* label;
    std::string content;
    std::vector<ReadLineStep> steps;
  };
  // With 69 characters the CR is byte 70, the last one read. MoveBehindLineEnd reads on: an LF
  // belongs to the pair and stays consumed, a Z is given back by seeking one byte back. With 70
  // characters no CR is in the buffer, hence code 83, and the next call finds the line end at
  // once: "" with code 0. An empty text is therefore no sign of the end; only code 62 is.
  const Case kCases[] = {
      {"CR LF lines, then the end again and again",
       "AB\r\nCD",
       {{"AB", 0}, {"CD", 0}, {"", 62}, {"", 62}, {"", 62}}},
      {"69 characters fit a 70-byte buffer with their CR",
       x69 + "\r\n",
       {{x69, 0}, {"", 62}}},
      // CR is the buffer's last byte: the unread byte after it decides.
      {"CR at the last byte of the buffer, an LF behind it",
       x69 + "\r\nZY",
       {{x69, 0}, {"ZY", 0}, {"", 62}}},
      {"CR at the last byte of the buffer, a Z behind it",
       x69 + "\rZY",
       {{x69, 0}, {"ZY", 0}, {"", 62}}},
      {"70 characters fill the buffer",
       x70 + "\r\n",
       {{x70, 83}, {"", 0}, {"", 62}}},
      {"100 characters come in two pieces",
       x100 + "\r\nE",
       {{x70, 83}, {std::string(30, 'x'), 0}, {"E", 0}, {"", 62}}},
      {"a CR without LF ends the line, the next starts at once",
       "A\rBC",
       {{"A", 0}, {"BC", 0}, {"", 62}}},
      {"an LF alone ends a line", "A\nB\r\n", {{"A", 0}, {"B", 0}, {"", 62}}},
      {"an LF CR pair is two line ends",
       "A\n\rB",
       {{"A", 0}, {"", 0}, {"B", 0}, {"", 62}}},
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
    // The length is the limit of one read, and the cases of 69, 70 and 100 characters are built
    // around 70.
    std::string lineBuffer(70, '\0');
    for (size_t i = 0; i < c.steps.size(); ++i) {
      const std::string_view text = ReadLine(handle, lineBuffer);
      EXPECT_EQ(Visible(c.steps[i].text), Visible(text))
          << c.label << ", call " << i + 1;
      EXPECT_EQ(c.steps[i].code, LastFileError())
          << c.label << ", call " << i + 1;
      // The text must be a view of the front of lineBuffer. An empty result may be a default view
      // that points nowhere, so its address isn't compared.
      if (!text.empty()) {
        EXPECT_EQ(lineBuffer.data(), text.data()) << c.label;
      }
    }
    CloseFile(handle);
  }
}

TEST_F(FileServicesTest, ReadLineRefusesAnEmptyBufferAndABadHandle) {
  const FileHandle handle = OpenFileForReading(MakeFile("a.txt", "AB\r\n"));
  std::string empty;
  // The buffer's length is checked before the read, so the file position stays at the start for
  // the call below.
  EXPECT_EQ("", ReadLine(handle, empty));
  EXPECT_EQ(kFileBadLength, LastFileError());
  std::string lineBuffer(70, '\0');
  EXPECT_EQ("AB", ReadLine(handle, lineBuffer)) << "nothing was consumed";
  CloseFile(handle);
  // The buffer is good this time, so the code comes from the failed read, by way of CodeForErrno.
  EXPECT_EQ("", ReadLine(kNoFile, lineBuffer));
  EXPECT_EQ(kFileBadHandle, LastFileError());
}

TEST_F(FileServicesTest, CountLinesCountsLineEndsAndAnUnendedLastLine) {
  struct Case {
    const char* label;
    std::string content;
    int32_t count;
  };
  // Here a 1Ah is a byte like others: behind the last CR LF it makes a line of its own, 1 + 1 = 2.
  // ReadTextLine would end the data there.
  const Case kCases[] = {
      {"empty", "", 0},
      {"A", "A", 1},
      {"A CR LF", "A\r\n", 1},
      {"A CR LF B", "A\r\nB", 2},
      {"A CR LF CR LF", "A\r\n\r\n", 2},
      {"A CR LF 1Ah", "A\r\n\x1A", 2},
      {"A LF B LF", "A\nB\n", 2},
      {"A LF B", "A\nB", 2},
      {"LF alone", "\n\n", 2},
      {"CR alone", "A\rB\r", 2},
      {"LF CR is two line ends", "A\n\r", 2},
      {"CR LF CR", "A\r\n\r", 2},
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
  // In the first case a 256-byte block ends in the CR, whose length is still open. CountLinesOf
  // moves it to the front of the scratch and reads the LF in behind it, so the pair counts once
  // and "B" makes 2. In the last case the first block leaves lastLine set, and the CR counted
  // later clears it, giving 1 and not 2.
  const Case kCases[] = {
      {"CR at byte 255, LF at 256", x255 + "\r\nB", 2},
      {"CR LF at bytes 255 and 256, then the end", x255 + "\r\n", 1},
      // The first LF pairs with the CR: 1 line end, then 255 more.
      {"a block of LFs behind a CR", x255 + "\r" + lf256, 256},
      {"a block of LFs behind a text byte", x256 + lf256, 256},
      {"a CR alone in the last block", x256 + "\r", 1},
  };
  std::string small(256, '\0');
  // Holds each of these files whole, the longest being 512 bytes, so no block end cuts a line end.
  std::string large(4096, '\0');
  for (const Case& c : kCases) {
    const std::string path = MakeFile("count.txt", c.content);
    EXPECT_EQ(c.count, CountLines(path, small)) << c.label;
    EXPECT_EQ(c.count, CountLines(path, large)) << c.label;
  }
}

TEST_F(FileServicesTest, CountLinesKeepsCountsAbove65535) {
  // Cut to 16 bits, 65536 would come back as 0 and 70000 as 4464.
  for (const int32_t lines : {65535, 65536, 70000}) {
    std::string content;
    for (int32_t i = 0; i < lines; ++i) {
      content += "L\r\n";
    }
    // The lines take 3 bytes and 4049 is 3 * 1349 + 2, so the first block ends between a CR and
    // its LF.
    std::string scratch(4049, '\0');
    EXPECT_EQ(lines, CountLines(MakeFile("many.txt", content), scratch));
  }
}

TEST_F(FileServicesTest, CountLinesFailsWithMinusOne) {
  const std::string existing = MakeFile("a.txt", "A\r\n");
  std::string scratch(4096, '\0');
  // One byte less than the smallest scratch that CountLinesOf takes.
  std::string short255(255, '\0');
  struct Case {
    const char* label;
    std::string name;
    std::string* scratch;
    int16_t code;
  };
  // CountLines opens the file before the scratch is checked, so the short scratch needs an
  // existing file for its code to show.
  const Case kCases[] = {
      {"missing file", Path("missing.txt"), &scratch, kFileNotFound},
      {"missing directory", Path("no/a.txt"), &scratch, kFilePathNotFound},
      {"a directory", tempDir, &scratch, kFileAccessDenied},
      {"scratch of 255 bytes", existing, &short255, kFileBadLength},
      {"empty name", "", &scratch, kFileBadName},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(-1, CountLines(c.name, *c.scratch)) << c.label;
    // CountLines closes a handle it has opened before it returns, and the code must outlast that
    // close.
    EXPECT_EQ(c.code, LastFileError()) << c.label;
  }
}

// The size of the blocks that a TextReader reads.
size_t TextBlockSize() {
  TextReader probe;
  // Starting a reader sets its fields and sizes the buffer without reading, so no open file is
  // needed.
  StartTextReader(probe, kNoFile);
  return probe.buffer.size();
}

TEST_F(FileServicesTest, ReadTextLineSplitsAtLineEndsAndStopsAtTheMark) {
  const size_t block = TextBlockSize();
  // Keeps the lengths block - 1 and block - 2 above zero, so that both texts below hold something.
  ASSERT_GT(block, 2u);
  // With a CR behind it this fills one block exactly. ReadTextPiece then gives out the text first
  // and refills with the CR kept at the front, to see whether an LF follows.
  const std::string full(block - 1, 'x');
  const std::string nearly(block - 2, 'y');
  const std::string huge(3 * block + 5, 'z');
  struct Case {
    const char* label;
    std::string content;
    std::vector<std::string> lines;
    // Tells a mark from the plain end of the file, as endOfData is set by both.
    bool markSeen;
  };
  const Case kCases[] = {
      {"CR LF", "A\r\nB\r\n", {"A", "B"}, false},
      {"CR alone", "A\rB\r", {"A", "B"}, false},
      {"LF alone", "A\nB\r\n\nC", {"A", "B", "", "C"}, false},
      {"LF LF behind CR", "A\r\n\nB", {"A", "", "B"}, false},
      {"a CR alone, then a line at once", "A\rB\r\nC", {"A", "B", "C"}, false},
      {"LF CR", "A\n\rB", {"A", "", "B"}, false},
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
      {"CR at the end of a block, a text byte in the next",
       full + "\rB",
       {full, "B"},
       false},
      {"LF at the end of a block", full + "\nB", {full, "B"}, false},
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
      // Compared as a bool, so that a failure shows 40 bytes and not two lines of a block or more.
      EXPECT_TRUE(c.lines[i] == line)
          << c.label << ", line " << i << ": " << Visible(line.substr(0, 40));
    }
    // The last line may stop right behind its line end with endOfData still false; this further
    // read is what meets the end or the mark.
    EXPECT_EQ("", ReadTextLine(reader)) << c.label;
    EXPECT_TRUE(reader.endOfData) << c.label;
    EXPECT_EQ(c.markSeen, reader.markSeen) << c.label;
    // At a mark, begin stays on the 1Ah itself, and endOfData keeps later calls from looking at
    // the buffer again.
    const size_t begin = reader.begin;
    const size_t end = reader.end;
    EXPECT_EQ("", ReadTextLine(reader)) << c.label;
    EXPECT_EQ(begin, reader.begin) << c.label << ": a read at the end moved";
    EXPECT_EQ(end, reader.end) << c.label;
    // The end of the data is no error here, unlike the code 62 of ReadLine.
    EXPECT_EQ(kFileOk, LastFileError()) << c.label;
    CloseFile(handle);
  }
}

TEST_F(FileServicesTest, ReadTextLineReportsAFailedRead) {
  TextReader reader;
  StartTextReader(reader, kNoFile);
  // The first read fails here, not the start. ReadTextPiece still reports the line as ended, or
  // the loop in ReadTextLine would go on.
  EXPECT_EQ("", ReadTextLine(reader));
  EXPECT_EQ(kFileBadHandle, LastFileError());
  // A failed read ends the data too, so a caller looping until endOfData stops; the code tells the
  // failure from a real end.
  EXPECT_TRUE(reader.endOfData);
  EXPECT_FALSE(reader.markSeen);
}

}  // namespace
}  // namespace vorlix
