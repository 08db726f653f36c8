/*
 * Checks ReadMonths with tables of texts, one table for each group of fields: the wrapped months,
 * whether the text counts as a number, and the text kept beside the days and the unwrapped value.
 */
#include "settings/months.h"

#include <gtest/gtest.h>

#include <string_view>

namespace vorlix {
namespace {

TEST(ReadMonths, ReadsLeadingDigitsAndWraps) {
  struct Case {
    std::string_view text;
    int16_t months;
  };
  // A text with no digits and "0" both give 0 here, so months alone cannot tell them apart;
  // isNumber does.
  const Case kCases[] = {
      {"3", 3},
      {"  12 months", 12},
      {"+7", 7},
      {"-2", -2},
      {"none", 0},
      {"", 0},
      {"0", 0},
      {"3x4", 3},
      {"65539", 3},  // wraps modulo 65,536
      {"32768", -32768},
      {"\t12", 0},  // only spaces are blanks
      {"+ 2", 0},   // no blank between the sign and the digits
      {" -12", -12},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(c.months, ReadMonths(c.text).months) << c.text;
  }
}

TEST(ReadMonths, ADigitOrASignAndADigitAfterTheSpaces) {
  struct Case {
    std::string_view text;
    bool number;
  };
  // One sign at most is skipped, so "+-6" stops at the "-" and "+" at the end of the text, both
  // without a digit.
  const Case kCases[] = {
      {"6", true},
      {"6 months", true},
      {"  12", true},
      {"+6", true},
      {"-1", true},
      {" -1", true},
      {"0", true},
      {"six", false},
      {"+ 6", false},
      {"- 1", false},
      {"\t6", false},
      {"+", false},
      {"   ", false},
      {"", false},
      {"+-6", false},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(c.number, ReadMonths(c.text).isNumber) << c.text;
  }
}

TEST(ReadMonths, KeepsTheTextAndTheDaysAsWrittenAndWrapped) {
  struct Case {
    std::string_view text;
    int16_t periodDays;
    int64_t asWritten;
  };
  // For "123456789" the months wrap to 52,501, which is -13,035 as a signed value; 30 times that
  // is -391,050, and adding 6 times 65,536 gives 2,166 days.
  const Case kCases[] = {
      {"3", 90, 3},
      {" 12 months", 360, 12},
      {"-2", -60, -2},
      {"1092", 32760, 1092},
      {"1093", -32746, 1093},        // 32,790 days wrap to 16 bits
      {"65539", 90, 65539},          // the months wrap before the days
      {"123456789", 2166, 9999999},  // held at seven digits as written
      {"-123456789", -2166, -9999999},
      {"six", 0, 0},
      {"", 0, 0},
  };
  for (const Case& c : kCases) {
    const MonthsSetting months = ReadMonths(c.text);
    EXPECT_EQ(c.text, months.text) << c.text;
    EXPECT_EQ(c.periodDays, months.periodDays) << c.text;
    EXPECT_EQ(c.asWritten, months.asWritten) << c.text;
  }
}

}  // namespace
}  // namespace vorlix
