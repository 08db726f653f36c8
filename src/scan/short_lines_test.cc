#include "scan/short_lines.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "scan/log_line.h"
#include "reference/file_services.h"
#include "support/text/line_end.h"

namespace vorlix {
namespace {

using Examiner = ShortLinesExaminer;

// What the scan takes from a download entry, and whether its field 4 is
// "(D)" (MarkInField4): 1 or 0, or -1 where a table does not say.
struct Download {
  std::string date;
  std::string name;
  int markInField4 = -1;
  bool operator==(const Download& other) const {
    return date == other.date && name == other.name &&
           (markInField4 < 0 || other.markInField4 < 0 ||
            markInField4 == other.markInField4);
  }
};

// The bytes, followed by padding that holds every byte the examiners look
// for, so that a result that depends on bytes past the end shows.
std::string Padded(std::string_view bytes) {
  std::string padded(bytes);
  while (padded.size() < bytes.size() + kShortLineReach + 64) {
    padded += "\r,(D)\x1A";
  }
  return padded;
}

// The downloads of `bytes` read line by line with the line end of the
// download logs (support/line_end.h, through SplitLine) and ExamineLogLine.
std::vector<Download> ExpectedDownloads(std::string_view bytes) {
  std::vector<Download> downloads;
  while (!bytes.empty()) {
    const LineSplit split = SplitLine(bytes);
    const LogLineParts parts =
        ExamineLogLine(LogLineText(bytes.substr(0, split.textLength)));
    if (parts.isDownload) {
      downloads.push_back({std::string(parts.dateField),
                           std::string(parts.nameField),
                           parts.markInField4 ? 1 : 0});
    }
    bytes.remove_prefix(split.consumed);
  }
  return downloads;
}

// Examines `bytes` as the scan does: batches the fast way, and each line
// that the examiner stops at the slow way.
std::vector<Download> DownloadsOf(Examiner examine, std::string_view bytes,
                                  size_t capacity) {
  const std::string padded = Padded(bytes);
  std::vector<DownloadSpot> spots(capacity);
  std::vector<Download> downloads;
  size_t at = 0;
  while (at < bytes.size()) {
    size_t found = 0;
    size_t lines = 0;
    const size_t taken = examine(padded.data() + at,
                                 bytes.size() - at,
                                 spots.data(),
                                 capacity,
                                 found,
                                 lines);
    // The lines examined are exactly those that the taken bytes hold.
    size_t linesTaken = 0;
    for (std::string_view rest = bytes.substr(at, taken); !rest.empty();
         rest.remove_prefix(SplitLine(rest).consumed)) {
      ++linesTaken;
    }
    EXPECT_EQ(linesTaken, lines) << "at byte " << at;
    for (size_t i = 0; i < found; ++i) {
      const char* line = padded.data() + at + spots[i].lineAt;
      downloads.push_back(
          {std::string(line + spots[i].dateAt, spots[i].dateSize),
           std::string(line + spots[i].nameAt, spots[i].nameSize),
           MarkInField4(line, spots[i]) ? 1 : 0});
    }
    at += taken;
    if (taken == 0) {
      const std::vector<Download> one =
          ExpectedDownloads(bytes.substr(at, SplitLine(bytes.substr(at)).consumed));
      downloads.insert(downloads.end(), one.begin(), one.end());
      at += SplitLine(bytes.substr(at)).consumed;
    }
  }
  return downloads;
}

// The examiners find line ends from masks of kLineEndBytes and take each
// one's length from LineEndLength: they follow the line end of the readers
// only while no other byte starts one.
TEST(ExamineShortLines, RestOnTheLineEndOfTheReaders) {
  for (int value = 0; value < 256; ++value) {
    const char byte = static_cast<char>(value);
    const bool inMasks = byte == kLineEndBytes[0] || byte == kLineEndBytes[1];
    EXPECT_EQ(inMasks, StartsLineEnd(byte)) << "byte " << value;
  }
}

TEST(ExamineShortLines, StopsWhereTheSlowWayMustTakeOver) {
  struct Case {
    const char* label;
    std::string bytes;
    size_t capacity;
    size_t taken;  // what the examiner takes in one call
    std::vector<Download> found;
  };
  const std::string text63(63, 'x');
  const std::string text64(64, 'x');
  const Case kCases[] = {
      {"two lines",
       "A,1,06-15-93,(D),X.ZIP,9\r\nB,2,06-16-93,(U),Y.ZIP\r\n",
       16,
       50,
       {{"06-15-93", "X.ZIP"}}},
      {"a CR alone ends a line, the next starts at once",
       "A,1,D1,(D),N1\r,,D2,(D),N2\r\n",
       16,
       27,
       {{"D1", "N1"}, {"D2", "N2"}}},
      {"an LF alone ends a line",
       "A,1,D1,(D),N1\nB,2,D2,(D),N2\n",
       16,
       28,
       {{"D1", "N1"}, {"D2", "N2"}}},
      {"LF lines behind CR LF lines",
       "A,1,D1,(D),N1\r\nB,2,D2,(D),N2\nC,3,D3,(D),N3\r\n",
       16,
       44,
       {{"D1", "N1"}, {"D2", "N2"}, {"D3", "N3"}}},
      {"an LF CR pair is two line ends",
       "A,1,D,(D),N\n\rB",
       16,
       13,
       {{"D", "N"}}},
      {"an LF as the last byte", "A,1,D,(D),N\n", 16, 12, {{"D", "N"}}},
      {"an end mark before the CR is dropped",
       "A,1,D,(D),N\x1A\r\n",
       16,
       14,
       {{"D", "N"}}},
      {"the byte behind the CR is not here yet", "A,1,D,(D),N\r", 16, 0, {}},
      {"no line end", "A,1,D,(D),N", 16, 0, {}},
      {"63 bytes of text",
       text63 + "\r\n" + "A,1,D,(D),N\r\n",
       16,
       78,
       {{"D", "N"}}},
      {"64 bytes of text", text64 + "\r\nA,1,D,(D),N\r\n", 16, 0, {}},
      {"a long line after a short one",
       "A,1,D,(D),N\r\n" + text64 + "\r\n",
       16,
       13,
       {{"D", "N"}}},
      {"capacity",
       "A,1,D,(D),N\r\nA,1,E,(D),M\r\nA,1,F,(D),O\r\n",
       2,
       26,
       {{"D", "N"}, {"E", "M"}}},
      {"empty lines", "\r\n\r\nA,1,D,(D),N\r\n", 16, 17, {{"D", "N"}}},
      {"fewer fields",
       "(D)\r\nA,(D)\r\nA,B,C,(D)\r\nA,B,,(D),\r\n",
       16,
       34,
       {{"", ""}, {"", ""}, {"C", ""}, {"", ""}}},
      {"a marker cut by the CR is none", "A,1,D,(D\r),N\r\n", 16, 14, {}},
      {"a marker in another field",
       "(D),1,D,(U),N,(D)\r\n",
       16,
       19,
       {{"D", "N"}}},
      {"63 bytes of text, one comma",
       "(D)," + std::string(59, 'z') + "\r\n",
       16,
       65,
       {{"", ""}}},
      {"63 bytes of text, three commas",
       "A,(D)," + std::string(56, 'z') + ",\r\n",
       16,
       65,
       {{std::string(56, 'z'), ""}}},
      {"63 bytes of text, four commas",
       "A,B,(D),D," + std::string(53, 'z') + "\r\n",
       16,
       65,
       {{"(D)", std::string(53, 'z')}}},
      {"a fourth-field marker ending at byte 63",
       "A,B," + std::string(55, 'z') + ",(D)\r\n",
       16,
       65,
       {{std::string(55, 'z'), ""}}},
      {"a fourth field that only starts like a marker",
       "A,B,C,(DX),N\r\nA,B,C,(D\r\n",
       16,
       24,
       {}},
      {"a marker ending at byte 63",
       std::string(60, 'y') + "(D)\r\n",
       16,
       65,
       {{"", ""}}},
  };
  for (const NamedExaminer& variant : AvailableExaminers()) {
    for (const Case& c : kCases) {
      const std::string padded = Padded(c.bytes);
      std::vector<DownloadSpot> spots(c.capacity);
      size_t found = 99;
      size_t lines = 99;
      const size_t taken = variant.examine(padded.data(),
                                           c.bytes.size(),
                                           spots.data(),
                                           c.capacity,
                                           found,
                                           lines);
      EXPECT_LE(found, lines) << variant.name << ": " << c.label;
      EXPECT_EQ(c.taken, taken) << variant.name << ": " << c.label;
      ASSERT_EQ(c.found.size(), found) << variant.name << ": " << c.label;
      for (size_t i = 0; i < found; ++i) {
        const char* line = padded.data() + spots[i].lineAt;
        EXPECT_EQ(c.found[i].date,
                  std::string(line + spots[i].dateAt, spots[i].dateSize))
            << variant.name << ": " << c.label << ", download " << i;
        EXPECT_EQ(c.found[i].name,
                  std::string(line + spots[i].nameAt, spots[i].nameSize))
            << variant.name << ": " << c.label << ", download " << i;
      }
    }
  }
}

// Logs of random bytes drawn mostly from those that matter give the same
// downloads the fast way as line by line by the line end of the download
// logs, with every batch size.
TEST(ExamineShortLines, AgreesWithTheLineReadersOnRandomLogs) {
  constexpr std::string_view kAlphabet = ",,,,(D)(D)\r\r\n\x1A AZ09";
  uint64_t state = 0x2545F4914F6CDD1DULL;
  auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  for (int round = 0; round < 300; ++round) {
    std::string log;
    const size_t lines = 1 + next() % 40;
    for (size_t i = 0; i < lines; ++i) {
      // Mostly short lines, some near 64 bytes and a few longer.
      const uint64_t shape = next() % 10;
      const size_t size = shape < 7 ? next() % 40 : shape < 9 ? 55 + next() % 15
                                                              : next() % 200;
      for (size_t k = 0; k < size; ++k) {
        log += kAlphabet[next() % kAlphabet.size()];
      }
      if (next() % 8 != 0) {
        log += "A,1,06-15-93,(D),NAME.ZIP";
      }
      log += next() % 5 != 0 ? "\r\n" : "\r";
    }
    const std::vector<Download> expected = ExpectedDownloads(log);
    for (const NamedExaminer& variant : AvailableExaminers()) {
      for (const size_t capacity : {size_t{1}, size_t{3}, size_t{1024}}) {
        EXPECT_EQ(expected, DownloadsOf(variant.examine, log, capacity))
            << variant.name << ", round " << round << ", capacity "
            << capacity;
      }
    }
  }
}

// Whether "(D)" stands as field 4 is read from the spots as the slow way
// reads it from the line: the marker as the last field, before the 1Ah
// mark, with more behind it, and elsewhere.
TEST(ExamineShortLines, TellTheMarkInField4AsTheSlowWay) {
  const std::string kLines[] = {
      "A,1,D,(D),N\r\n",
      "A,1,D,(D)\r\n",
      "A,1,D,(D)\n",
      "A,1,D,(D)\x1A\r\n",
      "A,1,D,(D)\x1A\x1A\r\n",
      "A,1,D,(D)\x1A" "x\r\n",
      "A,1,D,(D)x,N\r\n",
      "A,1,D,(D) ,N\r\n",
      "A,1,D, (D),N\r\n",
      "DAVE (D) SMITH,1,D,(U),N\r\n",
      "A,1,(D)\r\n",
      "A,(D),D\r\n",
      ",,,(D),,\r\n",
  };
  for (const std::string& line : kLines) {
    const std::vector<Download> expected = ExpectedDownloads(line);
    ASSERT_EQ(1u, expected.size()) << line;
    for (const NamedExaminer& variant : AvailableExaminers()) {
      EXPECT_EQ(expected, DownloadsOf(variant.examine, line, 16))
          << variant.name << ": " << line;
    }
  }
}

// The downloads of `bytes` found a byte at a time: a line ends at CR LF,
// at a CR or at an LF, a 1Ah that ends its text is dropped, and a line
// whose text holds "(D)" is a download with fields 3 and 5 of its commas.
std::vector<Download> DownloadsByteByByte(std::string_view bytes) {
  std::vector<Download> downloads;
  size_t at = 0;
  while (at < bytes.size()) {
    size_t end = at;
    while (end < bytes.size() && bytes[end] != '\r' && bytes[end] != '\n') {
      ++end;
    }
    std::string_view text = bytes.substr(at, end - at);
    at = end;
    if (at < bytes.size()) {
      const bool pair =
          bytes[at] == '\r' && at + 1 < bytes.size() && bytes[at + 1] == '\n';
      at += pair ? 2 : 1;
    }
    if (!text.empty() && text.back() == '\x1A') {
      text.remove_suffix(1);
    }
    bool marker = false;
    for (size_t i = 0; i + 3 <= text.size(); ++i) {
      marker = marker ||
               (text[i] == '(' && text[i + 1] == 'D' && text[i + 2] == ')');
    }
    if (!marker) {
      continue;
    }
    std::string fields[6];
    size_t field = 1;
    for (const char byte : text) {
      if (byte == ',') {
        ++field;
      } else if (field <= 5) {
        fields[field].push_back(byte);
      }
    }
    downloads.push_back({fields[3], fields[5], field >= 4 && fields[4] == "(D)"});
  }
  return downloads;
}

// A mask with a wrong bit, or a compare of the wrong width, shows only for
// a byte with that bit: every byte of a download line, in the fields
// around the name and in names of 0 to 13 bytes, holds each single bit,
// 00h, 7Fh, FFh, a random byte and its own byte with one bit turned in
// turn, and every examiner must find what a byte loop finds.
TEST(ExamineShortLines, AgreesWithAByteLoopForEveryByteAtEveryPosition) {
  const unsigned char kProbeBytes[] = {
      0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0x00, 0x7F, 0xFF};
  std::mt19937 random(20261225);
  std::uniform_int_distribution<int> anyByte(0, 255);
  const std::string kNames = "WAR.GZ_ABCDEF";
  for (size_t size = 0; size <= 13; ++size) {
    const std::string line =
        "Q,17,06-15-93,(D)," + kNames.substr(0, size) + ",1200";
    for (size_t position = 0; position < line.size(); ++position) {
      std::vector<unsigned char> values(std::begin(kProbeBytes),
                                        std::end(kProbeBytes));
      values.push_back(static_cast<unsigned char>(anyByte(random)));
      for (int bit = 0; bit < 8; ++bit) {  // the byte there, one bit turned
        values.push_back(
            static_cast<unsigned char>(line[position] ^ (1 << bit)));
      }
      for (const unsigned char value : values) {
        std::string bytes = line;
        bytes[position] = static_cast<char>(value);
        bytes += "\r\nB,2,06-16-93,(D),NEXT.ZIP\r\n";
        const std::vector<Download> expected = DownloadsByteByByte(bytes);
        for (const NamedExaminer& variant : AvailableExaminers()) {
          EXPECT_EQ(expected, DownloadsOf(variant.examine, bytes, 16))
              << variant.name << ", name of " << size << ", byte "
              << static_cast<int>(value) << " at " << position;
        }
      }
    }
  }
}

// Each of the 256 byte values at each place of lines that fill the 64
// bytes an examiner looks at, their line ends included: an examiner that
// compares several bytes at once within a word and lets a carry or a
// borrow run from one byte into the next finds a comma or a line end
// that is not there (a "-" behind a ",", a 0Eh behind a CR). The lines
// hold such neighbours already, so that one changed byte shows the fault.
TEST(ExamineShortLines, AgreesWithAByteLoopForEveryByteValueAtEveryPlace) {
  const std::string kLines[] = {
      // 61 bytes of text: the CR LF is bytes 61 and 62 of the window.
      "Q,-1,06-15-93,(D),--N.ZIP,1200,," + std::string(29, '-'),
      // 62 bytes, commas in runs, the marker in another field.
      ",,,-,(D),,\x0E\x0B,\x2D\x2C\x2D," + std::string(42, 'z') + "(D)",
      // 63 bytes, the longest text that the examiners take.
      "A,B,C,(D),E," + std::string(51, '-'),
  };
  for (const std::string& line : kLines) {
    for (size_t place = 0; place < line.size() + 2; ++place) {
      for (int value = 0; value < 256; ++value) {
        std::string bytes = line + "\r\n";
        bytes[place] = static_cast<char>(value);
        bytes += "B,2,06-16-93,(D),NEXT.ZIP\r\n";
        const std::vector<Download> expected = DownloadsByteByByte(bytes);
        for (const NamedExaminer& variant : AvailableExaminers()) {
          ASSERT_EQ(expected, DownloadsOf(variant.examine, bytes, 16))
              << variant.name << ", line of " << line.size() << ", byte "
              << value << " at " << place;
        }
      }
    }
  }
}

// The commas of a field may stand in any word of a line, on either side
// of where an examiner stops looking for them unless the fifth is not yet
// found, and the text may end anywhere around where fewer than five bytes
// from its end on are left to stand for missing commas: every text of 44
// to 63 bytes, with its fifth comma (or, with four commas only, its
// fourth) at every place from byte 40 on and the commas before it close
// by or far off, the marker in field 4 or in field 3.
TEST(ExamineShortLines, AgreesWithAByteLoopWhereverTheLastCommasFall) {
  for (size_t size = 44; size <= 63; ++size) {
    for (size_t last = 40; last < size; ++last) {
      for (const size_t gap : {size_t{1}, size_t{5}, size_t{17}}) {
        for (const bool fiveCommas : {true, false}) {
          for (const bool markerInField4 : {true, false}) {
            // Commas at 1 and 3, then the third, the fourth (4 behind the
            // third, room for the marker) and the fifth `gap` behind it.
            const size_t fourth = fiveCommas ? last - gap : last;
            if (fourth < 12) {
              continue;
            }
            std::string text(size, 'x');
            text[1] = ',';
            text[3] = ',';
            text[fourth - 4] = ',';
            text[fourth] = ',';
            if (fiveCommas) {
              text[last] = ',';
            }
            const size_t marker = markerInField4 ? fourth - 3 : 5;
            text.replace(marker, 3, "(D)");
            const std::string bytes = text + "\r\nB,2,06-16-93,(D),NEXT.ZIP\r\n";
            const std::vector<Download> expected = DownloadsByteByByte(bytes);
            ASSERT_EQ(2u, expected.size()) << text;
            for (const NamedExaminer& variant : AvailableExaminers()) {
              EXPECT_EQ(expected, DownloadsOf(variant.examine, bytes, 16))
                  << variant.name << ": " << text;
            }
          }
        }
      }
    }
  }
}

// Whether the processor has AVX2 and the bit instructions that come with
// it, asked of the processor here rather than of the code under test.
#if defined(__x86_64__) || defined(__i386__)
bool ProcessorHasAvx2() {
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
         __builtin_cpu_supports("bmi2");
}
#else
bool ProcessorHasAvx2() {
  return false;
}
#endif

// The names of the examiners that this build has and this processor runs.
std::vector<std::string> ExaminersTheProcessorRuns() {
  std::vector<std::string> names = {"portable"};
  if (kX86Examiners) {
    names.push_back("sse2");
  }
  if (kX86Examiners && ProcessorHasAvx2()) {
    names.push_back("avx2");
  }
  return names;
}

// An examiner that drops out of the list is compared by no test at all,
// though the scan may use it.
TEST(AvailableExaminers, HoldsExactlyTheExaminersTheProcessorRuns) {
  std::vector<std::string> names;
  for (const NamedExaminer& examiner : AvailableExaminers()) {
    names.push_back(examiner.name);
    EXPECT_NE(nullptr, examiner.examine) << examiner.name;
  }
  EXPECT_EQ(ExaminersTheProcessorRuns(), names);
}

TEST(ChosenExaminer, TakesTheOneThatTheEnvironmentNames) {
  const std::vector<NamedExaminer> examiners = AvailableExaminers();
  ASSERT_FALSE(examiners.empty());
  for (const NamedExaminer& examiner : examiners) {
    setenv("VORLIX_EXAMINER", examiner.name, 1);
    EXPECT_EQ(std::string(examiner.name), ChosenExaminer().name);
    EXPECT_EQ(examiner.examine, ChosenExaminer().examine) << examiner.name;
  }
  // Anything else, an examiner this processor lacks included, gives the
  // fastest.
  const std::string fastest = examiners.back().name;
  for (const char* other : {"", "AVX2", "avx512", "sse2 ", "neon"}) {
    setenv("VORLIX_EXAMINER", other, 1);
    EXPECT_EQ(fastest, ChosenExaminer().name) << "[" << other << "]";
  }
  unsetenv("VORLIX_EXAMINER");
  EXPECT_EQ(fastest, ChosenExaminer().name);
  EXPECT_EQ(ExaminersTheProcessorRuns().back(), fastest);
}

}  // namespace
}  // namespace vorlix
