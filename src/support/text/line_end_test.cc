#include "support/text/line_end.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "gtest/gtest.h"
#include "reference/file_open.h"
#include "reference/file_test_util.h"
#include "support/text/line_reader.h"
#include "reference/text_lines.h"

namespace vorlix {
namespace {

// Each reader is checked against lines that this file cuts by the
// definition alone, walking the bytes one at a time and asking the
// definition at each: a reader's own search, buffering or block boundaries
// play no part in what is expected of it.

// The lines of a download log.
std::vector<std::string> LogLinesByDefinition(std::string_view bytes) {
  std::vector<std::string> lines;
  std::string text;
  size_t at = 0;
  while (at < bytes.size()) {
    const size_t length = LineEndLength(bytes, at);
    if (length == 0) {
      text += bytes[at++];
      continue;
    }
    lines.emplace_back(LogLineText(text));
    text.clear();
    at += std::min(length, bytes.size() - at);
  }
  if (!text.empty()) {
    lines.emplace_back(LogLineText(text));
  }
  return lines;
}

// What one call of ReadLine gives.
struct Step {
  std::string text;
  int16_t code;
  bool operator==(const Step&) const = default;
};

// The calls of ReadLine through a buffer of `bufferSize` bytes, up to the
// first at the end (code 62): each looks at the next `bufferSize` bytes, and
// a piece without a line end among them is code 83 when it fills them. The
// file position may pass the end, by the byte that a final CR takes along.
std::vector<Step> ReadLineStepsByDefinition(std::string_view bytes,
                                            size_t bufferSize) {
  std::vector<Step> steps;
  size_t position = 0;
  while (position < bytes.size()) {
    const std::string_view window = bytes.substr(position, bufferSize);
    size_t at = 0;
    while (at < window.size() && LineEndLength(bytes, position + at) == 0) {
      ++at;
    }
    const std::string piece(LogLineText(window.substr(0, at)));
    if (at == window.size()) {
      steps.push_back(
          {piece, window.size() == bufferSize ? kFileBadLength : kFileOk});
      position += at;
      continue;
    }
    steps.push_back({piece, kFileOk});
    const size_t length = LineEndLength(bytes, position + at);
    // A line end that is open where the data ends takes the rest of it.
    position +=
        at + (length == kLineEndOpen ? bytes.size() - position - at : length);
  }
  steps.push_back({"", kFileEnd});
  return steps;
}

// What the calls of ReadTextLine give until the reader reports the end of
// the data, and whether it ended at the mark. The reader learns that the
// data ends when it needs the bytes behind them: to go on with a line's
// text, or to tell the length of a line end ("A" CR, then nothing).
struct TextLines {
  std::vector<std::string> lines;
  bool markSeen = false;
  bool operator==(const TextLines&) const = default;
};

TextLines TextLinesByDefinition(std::string_view bytes) {
  TextLines result;
  std::string text;
  size_t at = 0;
  while (true) {
    if (at == bytes.size() || EndsTextData(bytes[at])) {
      result.lines.push_back(text);
      result.markSeen = at < bytes.size();
      return result;
    }
    const size_t length = LineEndLength(bytes, at);
    if (length == 0) {
      text += bytes[at++];
      continue;
    }
    result.lines.push_back(text);
    text.clear();
    if (length == kLineEndOpen) {
      return result;
    }
    at += length;
  }
}

// The count of CountLines: the line ends of a text file, past any mark, and
// a last line without one when its bytes count.
int32_t LineCountByDefinition(std::string_view bytes) {
  int32_t count = 0;
  bool lastLine = false;
  size_t at = 0;
  while (at < bytes.size()) {
    const size_t length = LineEndLength(bytes, at);
    if (length == 0) {
      lastLine = lastLine || CountsAsLastLine(bytes[at]);
      ++at;
      continue;
    }
    ++count;
    lastLine = false;
    at += std::min(length, bytes.size() - at);
  }
  return count + (lastLine ? 1 : 0);
}

std::vector<Step> ReadLineSteps(const std::string& path, size_t bufferSize,
                                size_t most) {
  std::vector<Step> steps;
  const FileHandle handle = OpenFileForReading(path);
  std::string lineBuffer(bufferSize, '\0');
  while (steps.size() < most) {
    const std::string text(ReadLine(handle, lineBuffer));
    steps.push_back({text, LastFileError()});
    if (steps.back().code == kFileEnd) {
      break;
    }
  }
  CloseFile(handle);
  return steps;
}

std::vector<std::string> WholeLines(const std::string& path, size_t bufferSize,
                                    size_t size) {
  std::vector<std::string> lines;
  const FileHandle handle = OpenFileForReading(path);
  LineReader reader;
  StartLineReader(reader, handle, static_cast<int64_t>(size), bufferSize);
  std::string_view line;
  while (lines.size() <= size && ReadWholeLine(reader, line)) {
    lines.emplace_back(line);
  }
  CloseFile(handle);
  return lines;
}

TextLines ReadTextLines(const std::string& path, size_t size) {
  TextLines result;
  const FileHandle handle = OpenFileForReading(path);
  TextReader reader;
  StartTextReader(reader, handle);
  while (result.lines.size() <= size + 1 && !reader.endOfData) {
    result.lines.push_back(ReadTextLine(reader));
  }
  result.markSeen = reader.markSeen;
  CloseFile(handle);
  return result;
}

class LineEndTest : public FileServicesTest {
 protected:
  // Checks every reader of lines on a file holding `bytes` against the
  // definition, through buffers small enough that line ends fall on their
  // edges. The scratch of CountLines is the smallest, 256 bytes.
  void ExpectReadersFollowTheDefinition(const std::string& bytes) {
    const std::string path = MakeFile("lines.txt", bytes);
    const std::string label = Visible(bytes.substr(0, 60));
    const std::vector<std::string> logLines = LogLinesByDefinition(bytes);
    for (const size_t bufferSize :
         {size_t{1}, size_t{2}, size_t{3}, size_t{16}, bytes.size() + 1}) {
      const std::vector<Step> steps =
          ReadLineStepsByDefinition(bytes, bufferSize);
      EXPECT_EQ(steps, ReadLineSteps(path, bufferSize, steps.size() + 1))
          << "ReadLine, buffer " << bufferSize << ": " << label;
      EXPECT_EQ(logLines, WholeLines(path, bufferSize, bytes.size()))
          << "ReadWholeLine, buffer " << bufferSize << ": " << label;
    }
    EXPECT_EQ(TextLinesByDefinition(bytes), ReadTextLines(path, bytes.size()))
        << "ReadTextLine: " << label;
    std::string scratch(256, '\0');
    EXPECT_EQ(LineCountByDefinition(bytes), CountLines(path, scratch))
        << "CountLines: " << label;
  }
};

// Line ends next to each other, next to the mark, at the data's end, and
// on the 256-byte blocks of CountLines.
TEST_F(LineEndTest, EveryReaderFollowsItOnTrickyInputs) {
  const std::string a255(255, 'A');
  const std::string kInputs[] = {
      "",
      "A",
      "\r",
      "\n",
      "\x1A",
      "\r\n",
      "\n\r",
      "\r\r",
      "\r\r\n",
      "\r\n\r\n",
      "A\rB",
      "A\r\nB",
      "A\r\n",
      "A\r",
      "A\n\rB",
      "A\nB\n",
      "A\r\n\n\n",
      "\n\n",
      "A\x1A",
      "A\x1A\rB",
      "A\x1A\r\nB",
      "A\r\x1A",
      "A\r\n\x1A",
      "\x1A\r\n",
      "A\x1A"
      "B\r\n",
      "A\r\n\x1A"
      "B\r\n",
      " \r \n ",
      a255 + "\r\nB",
      a255 + "\r",
      a255 + "\r\x1A",
      a255 + "\r" + std::string(256, '\n'),
      a255 + "A" + std::string(256, '\n'),
      a255 + "\x1A\r\n",
  };
  for (const std::string& bytes : kInputs) {
    ExpectReadersFollowTheDefinition(bytes);
  }
}

// Inputs drawn from the bytes that the definition treats apart, of every
// length up to a few blocks of CountLines.
TEST_F(LineEndTest, EveryReaderFollowsItOnRandomInputs) {
  constexpr std::string_view kAlphabet = "A\r\n\x1A ";
  // The engine's raw numbers are the same everywhere, so every run draws
  // the same inputs.
  std::mt19937_64 next(20240601);
  for (int round = 0; round < 300; ++round) {
    const size_t size = round % 4 == 3 ? next() % 700 : next() % 24;
    std::string bytes;
    for (size_t i = 0; i < size; ++i) {
      bytes += kAlphabet[next() % kAlphabet.size()];
    }
    SCOPED_TRACE("round " + std::to_string(round));
    ExpectReadersFollowTheDefinition(bytes);
  }
}

// The one-step length that the fast examiners take, with the byte behind
// at hand, is the definition's length for every line end and next byte.
TEST(LineEndStep, IsTheLengthOfTheDefinition) {
  for (const char start : kLineEndBytes) {
    for (int value = 0; value < 256; ++value) {
      const char pair[2] = {start, static_cast<char>(value)};
      EXPECT_EQ(LineEndLength(std::string_view(pair, 2), 0), LineEndStep(pair))
          << static_cast<int>(start) << " " << value;
    }
  }
}

}  // namespace
}  // namespace vorlix
