#include "scan/log_line.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "scan/fields.h"

namespace vorlix {
namespace {

// What the scan must see in a line, found the plain way.
LogLineParts Reference(std::string_view line) {
  LogLineParts parts;
  parts.isDownload = line.find("(D)") != std::string_view::npos;
  FieldTable fields;
  SplitFields(line, ",", fields);
  parts.dateField = FieldOrEmpty(fields, 3);
  parts.nameField = FieldOrEmpty(fields, 5);
  return parts;
}

void ExpectSameParts(std::string_view line) {
  const LogLineParts expected = Reference(line);
  const LogLineParts actual = ExamineLogLine(line);
  EXPECT_EQ(expected.isDownload, actual.isDownload) << line;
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

}  // namespace
}  // namespace vorlix
