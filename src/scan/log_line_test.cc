#include "scan/log_line.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "reference/split_fields.h"
#include "scan/fields.h"
#include "scan/scan.h"
#include "support/text/day_number.h"
#include "support/text/trim.h"

namespace vorlix {
namespace {

// What the scan must see in a line, found the plain way.
LogLineParts Reference(std::string_view line) {
  LogLineParts parts;
  parts.isDownload = line.find("(D)") != std::string_view::npos;
  FieldTable fields;
  SplitFields(line, ",", fields);
  parts.dateField = FieldOrEmpty(fields, 3);
  parts.markInField4 = FieldOrEmpty(fields, 4) == "(D)";
  parts.nameField = FieldOrEmpty(fields, 5);
  return parts;
}

void ExpectSameParts(std::string_view line) {
  const LogLineParts expected = Reference(line);
  const LogLineParts actual = ExamineLogLine(line);
  EXPECT_EQ(expected.isDownload, actual.isDownload) << line;
  EXPECT_EQ(expected.markInField4, actual.markInField4) << line;
  EXPECT_EQ(expected.dateField, actual.dateField) << line;
  EXPECT_EQ(expected.nameField, actual.nameField) << line;
}

TEST(ExamineLogLine, FindsTheMarkerAndFieldsThreeAndFive) {
  const std::string kLines[] = {
      "",
      "(D)",
      "JOHN SMITH,10:42,11-30-26,(D),DOOM2.ZIP,1203411,2880",
      "JOHN SMITH,10:42,11-30-26,(U),DOOM2.ZIP,1203411,2880",
      "a,b,c,d",      // no field 5
      "a,b,c,d,",     // an empty field 5 at the end
      "a,b",          // no field 3
      ",,,,",
      "(d),x,06-15-93,(D),A.ZIP",
      "DAVE (D) SMITH,10:42,11-30-26,(U),DOOM2.ZIP",  // the marker elsewhere
      "a,b,c,(D)",     // the marker as the last field
      "a,b,c,(D) ,e",  // field 4 is more than the marker
      "a,b,c, (D),e",
      "a,b,c,(D",      // the marker cut off by the end of the line
      "a,b,c,(D,(D)",  // only whole behind field 4
      // Fields that end at the last byte of a word, or at its first.
      "1234567,1234567,1234567,(D),1234567,",
      "12345678,12345678,12345678,(D),12345678,",
      // The fields and the marker around the 64th byte, and far behind it.
      std::string(60, 'C') + ",1,06-15-93,(D),FAR.ZIP,1,2",
      std::string(61, 'C') + "(D),1,06-15-93,x,NAME",
      std::string(62, 'C') + "(D),1,06-15-93,x,NAME",
      std::string(63, 'C') + "(D),1,06-15-93,x,NAME",
      "a,b,c,d," + std::string(100, 'N') + ",f",
      "a,b," + std::string(100, 'D') + ",d,e,(D)",
      std::string(300, ',') + "(D)",
  };
  for (const std::string& line : kLines) {
    ExpectSameParts(line);
  }
  // Every length from 0 to 80 of a line that fills up with commas.
  for (size_t size = 0; size <= 80; ++size) {
    std::string line(size, 'x');
    for (size_t i = 3; i < size; i += 7) {
      line[i] = ',';
    }
    ExpectSameParts(line);
  }
}

TEST(ExamineLogLine, AgreesWithSplittingOnRandomLines) {
  // Few distinct bytes, so that commas, markers and near-markers are common.
  const char kAlphabet[] = {',', '(', 'D', ')', 'd', ' ', '\0', '\x1A', '\xFF'};
  std::mt19937 random(20261222);
  for (int round = 0; round < 20000; ++round) {
    std::string line(random() % 160, ' ');
    for (char& c : line) {
      c = kAlphabet[random() % sizeof kAlphabet];
    }
    ExpectSameParts(line);
  }
}

// What the scan decides on a line's parts: whether it is a download, the
// day number of its date, its record, and the name that the exclusion
// test compares, or "<long>" for one longer than any excluded name.
struct Decision {
  bool isDownload;
  bool markInField4;
  DayNumber day;
  std::string record;
  std::string excludedAs;
  bool operator==(const Decision&) const = default;
};

Decision DecisionOn(const LogLineParts& parts) {
  std::string record(kRecordSize, ' ');
  const std::string_view name = NameAfterPath(parts.nameField);
  MakeDownloadRecord(name, record.data());
  const std::string_view trimmed = TrimSpacesAndNuls(name);
  return {parts.isDownload,
          parts.markInField4,
          DateToDayNumber(EntryDate(parts.dateField).view()),
          record,
          trimmed.size() > LogLineStream::kLongestNameKept ? "<long>"
                                                           : std::string(trimmed)};
}

// Returns the decision on `line` handed to a LogLineStream in pieces of
// `pieceSize` bytes.
Decision StreamDecision(std::string_view line, size_t pieceSize) {
  LogLineStream stream;
  for (size_t at = 0; at < line.size(); at += pieceSize) {
    stream.Add(line.substr(at, pieceSize));
  }
  return DecisionOn(stream.Finish());
}

TEST(LogLineStream, DecidesAsOnTheWholeLineWhereverThePiecesEnd) {
  const std::string kLong(9000, 'N');
  const std::string kBlanks(20000, ' ');
  const std::string kLines[] = {
      "USER,10:00,12-20-94,(D),GAME.ZIP,100,200",
      "USER,10:00,12-20-94,(D),GAME.ZIP",
      "USER,10:00,12-20-94,(D)",
      "USER,10:00,12-20-94,(D)x,N",
      "U,T,12-20-94," + kBlanks + "(D),N",
      "DAVE (D) SMITH,10:00,12-20-94,(U),NAME",
      "USER,10:00",
      "(D)",
      "",
      ",,,,",
      // A date field longer than 16 bytes: its year is its last two bytes.
      "U,T,12-20-1994-and-then-some-94,(D),NAME",
      "U,T,12-20-19xx-----------------94,(D),NAME",
      "U,T,12-20-94 ,(D),NAME",
      "U,T,12-20-94,(D),  " + std::string(30, '\0') + "GAME.ZIP  ,1",
      "U,T,12-20-94,(D)," + kBlanks + "GAME.ZIP" + kBlanks + ",1",
      // Names past the kept length, with and without more text behind.
      "U,T,12-20-94,(D)," + kLong + ",1",
      "U,T,12-20-94,(D),A" + std::string(8191, ' ') + "B,1",
      "U,T,12-20-94,(D),A" + std::string(8191, ' ') + kBlanks,
      // The marker far behind the fields, and split by every piece size.
      "U,T,12-20-94,x,GAME.ZIP,1," + kBlanks + "(D)",
      "U,T,12-20-94,(d),GAME.ZIP,(D",
      // Paths: the name is what follows the last "/" or "\\".
      "U,T,12-20-94,(D),/srv/bbs/files/DOOM2.ZIP,1",
      "U,T,12-20-94,(D),C:\\FILES\\DOOM2.ZIP,1",
      "U,T,12-20-94,(D),/srv/bbs/files/,1",
      "U,T,12-20-94,(D),/srv/ " + std::string(20, '\0') + "SPACED.ZIP ,1",
      "U,T,12-20-94,(D),/" + kLong + "/GAME.ZIP,1",
      "U,T,12-20-94,(D),C:\\" + kLong + ",1",
      "U,T,12-20-94,(D)," + kBlanks + "/" + kBlanks + "GAME.ZIP,1",
  };
  for (const std::string& line : kLines) {
    const Decision expected = DecisionOn(Reference(line));
    for (const size_t pieceSize : {size_t{1}, size_t{2}, size_t{3}, size_t{7},
                                   size_t{64}, size_t{4096}, line.size() + 1}) {
      EXPECT_TRUE(expected == StreamDecision(line, pieceSize))
          << line.substr(0, 80) << " in pieces of " << pieceSize;
    }
  }
}

TEST(LogLineStream, AgreesWithSplittingOnRandomLines) {
  const char kAlphabet[] = {
      ',', '(', 'D', ')', '1', '-', ' ', '\0', '\x1A', '/', '\\'};
  std::mt19937 random(20261224);
  for (int round = 0; round < 5000; ++round) {
    std::string line(random() % 200, ' ');
    for (char& c : line) {
      c = kAlphabet[random() % sizeof kAlphabet];
    }
    const size_t pieceSize = 1 + random() % 20;
    EXPECT_TRUE(DecisionOn(Reference(line)) == StreamDecision(line, pieceSize))
        << line << " in pieces of " << pieceSize;
  }
}

TEST(NameAfterPath, KeepsWhatFollowsTheLastSeparator) {
  struct Case {
    std::string_view field;
    std::string_view name;
  };
  const Case kCases[] = {
      {"DOOM2.ZIP", "DOOM2.ZIP"},
      {"/srv/bbs/files/DOOM2.ZIP", "DOOM2.ZIP"},
      {"C:\\FILES\\DOOM2.ZIP", "DOOM2.ZIP"},
      {"D:\\BBS/UP\\QUAKE.ZIP", "QUAKE.ZIP"},  // both kinds
      {"/srv/bbs/files/", ""},
      {"/", ""},
      {"", ""},
      {"  /srv/ DOOM2.ZIP  ", " DOOM2.ZIP  "},  // trimmed later
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(c.name, NameAfterPath(c.field)) << c.field;
  }
}

}  // namespace
}  // namespace vorlix
