#include "support/text/day_number.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>

namespace vorlix {
namespace {

// Calls DateToDayNumber on a heap copy of exactly the text's bytes, with no
// terminator behind them, so that the address sanitizer stops any read past
// the end.
DayNumber OnExactCopy(std::string_view text) {
  std::unique_ptr<char[]> copy(new char[text.size()]);
  std::copy(text.begin(), text.end(), copy.get());
  return DateToDayNumber(std::string_view(copy.get(), text.size()));
}

struct Case {
  const char* text;
  DayNumber expected;
};

TEST(IsCalendarDay, KnowsTheMonthsLengthsAndTheLeapYears) {
  struct DayCase {
    int year;
    int month;
    int day;
    bool exists;
  };
  const DayCase kCases[] = {
      {2027, 2, 28, true},
      {2027, 2, 29, false},
      {2028, 2, 29, true},
      {2028, 2, 30, false},
      {2000, 2, 29, true},
      {1900, 2, 29, false},
      {2100, 2, 29, false},
      {1996, 2, 29, true},
      {2027, 1, 31, true},
      {2027, 4, 31, false},
      {2027, 6, 30, true},
      {2027, 12, 31, true},
      {2027, 12, 32, false},
      {2027, 1, 0, false},
      {2027, 0, 1, false},
      {2027, 13, 1, false},
  };
  for (const DayCase& c : kCases) {
    EXPECT_EQ(c.exists, IsCalendarDay(c.year, c.month, c.day))
        << c.year << "-" << c.month << "-" << c.day;
  }
}

TEST(DateToDayNumber, ReadsTheExampleDates) {
  const Case kCases[] = {
      // Day 0, day 1 and the leap day of 1980.
      {"12-31-79", 0},
      {"01-01-80", 1},
      {"02-29-1980", 60},
      {"03-01-1980", 61},
      // One date written five ways.
      {"06-15-93", 4915},
      {"06/15/1993", 4915},
      {"061593", 4915},
      {"06.15.93", 4915},
      {"/06/15/93", 4915},
      // Outside leap years 29 February is 1 March; 31 February is 3 March.
      {"02-29-93", 4809},
      {"03-01-93", 4809},
      {"02-31-93", 4811},
      {"03-03-93", 4811},
      // Across 2000, in the 1960s, and at both ends of the range.
      {"12-31-1999", 7305},
      {"01-01-2000", 7306},
      {"12-31-65", -5113},
      {"12-25-00", -28860},
      {"01-01-1900", -29219},
      {"12-31-2065", 31412},
      // ":" is 58 - 48 = 10, so the month is 10.
      {"0:-01-93", 5023},
      {"10-01-93", 5023},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(c.expected, OnExactCopy(c.text)) << c.text;
  }
}

TEST(DateToDayNumber, RejectsTheExampleNonDates) {
  const char* const kTexts[] = {
      "13-01-93",
      "00-10-93",
      "12-32-93",
      "12-00-93",
      "1-5-93",     // month 15: a one-digit field shifts the rest
      "01-01-193",  // a three-digit year runs out at position 8
      "12-31-1899",
      "01-01-2066",
      "12-31",
      "12-31-9",
      "",
  };
  for (const char* text : kTexts) {
    EXPECT_EQ(kNotADate, OnExactCopy(text)) << '"' << text << '"';
  }
}

TEST(DateToDayNumber, HandlesSeparatorsAndYearsAtTheirLimits) {
  const Case kCases[] = {
      // Only "/" or "-" followed by "." is a separator pair; the second
      // hyphen of "--" is read as a digit (code 45 - 48 = 253).
      {"06-.15-.93", 4915},
      {"/.06/.15/.93", 4915},
      {"06--15-93", kNotADate},
      {"06-/15-93", kNotADate},
      // With a two-digit year, any character behind it starts a four-digit
      // one; behind a four-digit year, everything is ignored.
      {"01-01-93", 4750},
      {"01-01-93 ", kNotADate},
      {"01-01-1993 12:00", 4750},
      {"01-01-199312", 4750},
      // Leap years are every fourth year, 1900 included, so 29 February
      // 1900 is the day before 1 March; in other years it is 1 March.
      {"02-29-1900", -29160},
      {"02-29-00", -29160},
      {"03-01-1900", -29159},
      {"01-01-00", -29219},
      // The day is not checked against its month.
      {"04-31-93", 4870},
      {"05-01-93", 4870},
      // Year characters that are not digits: ":0" is 100, which is 2000;
      // "1:" is 20, so "1:00" is the year 2000.
      {"12-31-:0", 7671},
      {"01-01-1:00", 7306},
      // "I5" is 25 x 10 + 5 = 255; (255 - 80) x 365 wraps at 16 bits.
      {"01-01-I5", -1616},
      // Non-digits that make a field out of range.
      {"AB-01-93", kNotADate},
      {"01-01-9A93", kNotADate},  // the year 107 x 100 + 93
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(c.expected, OnExactCopy(c.text)) << c.text;
  }
}

// Each view stops where the date is cut short; the bytes behind it in the
// buffer would complete a valid date if they were read.
TEST(DateToDayNumber, NeverReadsPastTheEndOfTheView) {
  struct Prefix {
    const char* buffer;
    size_t length;
  };
  const Prefix kPrefixes[] = {
      {"12-31-99", 7},    // inside the year
      {"12-31-99", 6},    // right after a separator
      {"12-31-99", 5},    // after the day
      {"12-31-9-9", 8},   // the last character is a dropped separator
      {"12-31-9-.9", 9},  // the same with "-."
      {"01-01-1993", 9},  // inside a four-digit year
      {"01-01-1993", 0},  // the empty text
  };
  for (const Prefix& p : kPrefixes) {
    const std::string_view whole(p.buffer);
    ASSERT_NE(kNotADate, DateToDayNumber(whole)) << whole;
    const std::string_view prefix = whole.substr(0, p.length);
    EXPECT_EQ(kNotADate, DateToDayNumber(prefix)) << prefix;
    EXPECT_EQ(kNotADate, OnExactCopy(prefix)) << prefix;
  }
}

TEST(DateToDayNumber, SubtractsToTheDaysBetween) {
  EXPECT_EQ(366, DateToDayNumber("12-31-80") - DateToDayNumber("12-31-79"));
  EXPECT_EQ(365, DateToDayNumber("12-31-81") - DateToDayNumber("12-31-80"));
  EXPECT_EQ(366, DateToDayNumber("01-01-2001") - DateToDayNumber("01-01-2000"));
  EXPECT_EQ(1, DateToDayNumber("01-01-2000") - DateToDayNumber("12-31-99"));
}

TEST(DayNumberToDate, IsTheInverseOfDateToDayNumber) {
  struct DayCase {
    DayNumber day;
    const char* date;
  };
  const DayCase kCases[] = {
      {1, "01-01-1980"},
      {0, "12-31-1979"},
      {60, "02-29-1980"},
      {61, "03-01-1980"},
      {-29219, "01-01-1900"},
      {31412, "12-31-2065"},
      {kNotADate, ""},
  };
  for (const DayCase& c : kCases) {
    EXPECT_EQ(c.date, DayNumberToDate(c.day)) << c.day;
  }
  // Every day from 1900 to 2065 comes back as the date that gave it.
  for (int day = -29219; day <= 31412; ++day) {
    const std::string date = DayNumberToDate(static_cast<DayNumber>(day));
    ASSERT_EQ(day, DateToDayNumber(date)) << date;
  }
  // Days beyond that range still give a date of their own, one a day.
  EXPECT_EQ("12-31-1899", DayNumberToDate(-29220));
  EXPECT_EQ("01-01-2066", DayNumberToDate(31413));
}

}  // namespace
}  // namespace vorlix
