#include "support/text/day_number.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "support/text/wrap16.h"

namespace vorlix {
namespace {

// Reads the digit position at `pos`: an optional "/" or "-", then an
// optional ".", then one character taken as its code minus 48 modulo 256,
// with no test that it is a digit ("-.5" is 5, ":" is 10). Returns false
// when the text runs out first, also right after a dropped separator.
bool ReadDigitPosition(std::string_view text, size_t& pos, uint8_t& digit) {
  if (pos >= text.size()) {
    return false;
  }
  char c = text[pos++];
  if (c == '/' || c == '-') {
    if (pos >= text.size()) {
      return false;
    }
    c = text[pos++];
  }
  if (c == '.') {
    if (pos >= text.size()) {
      return false;
    }
    c = text[pos++];
  }
  digit = static_cast<uint8_t>(static_cast<uint8_t>(c) - 48);
  return true;
}

// Reads a field of two digit positions: (10 x first + second) modulo 256.
bool ReadField(std::string_view text, size_t& pos, uint8_t& value) {
  uint8_t first = 0;
  uint8_t second = 0;
  if (!ReadDigitPosition(text, pos, first) ||
      !ReadDigitPosition(text, pos, second)) {
    return false;
  }
  value = static_cast<uint8_t>(10 * first + second);
  return true;
}

// Days of a common year before the first of `month`, January being 1.
int16_t MonthStart(uint8_t month) {
  return MonthStartDays[month - 1];
}

// The day number of `day` `month` of the year 1900 + y, without wrapping.
int32_t DayOf(int32_t y, int32_t month, int32_t day) {
  int32_t d = (y - 80) * 365 + (y >= 80 ? (y - 77) / 4 : (y - 80) / 4) +
              MonthStartDays[month - 1] + day;
  if (y % 4 == 0 && month >= 3) {
    ++d;
  }
  return d;
}

void AppendDigits(std::string& text, int32_t value, int digits) {
  std::string part;
  for (int i = 0; i < digits; ++i) {
    part.insert(part.begin(), static_cast<char>('0' + value % 10));
    value /= 10;
  }
  text.append(part);
}

}  // namespace

bool IsCalendarDay(int year, int month, int day) {
  static constexpr int kMonthDays[12] = {
      31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12 || day < 1) {
    return false;
  }
  const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
  return day <= kMonthDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

std::string DayNumberToDate(DayNumber day) {
  if (day == kNotADate) {
    return {};
  }
  // Day numbers from -32767 to 32767 lie in the years 1890 to 2069.
  int32_t y = -10;
  while (DayOf(y + 1, 1, 1) <= day) {
    ++y;
  }
  int32_t month = 12;
  while (DayOf(y, month, 1) > day) {
    --month;
  }
  std::string text;
  AppendDigits(text, month, 2);
  text.push_back('-');
  AppendDigits(text, day - DayOf(y, month, 1) + 1, 2);
  text.push_back('-');
  AppendDigits(text, 1900 + y, 4);
  return text;
}

DayNumber DateToDayNumber(std::string_view text) {
  size_t pos = 0;
  uint8_t month = 0;
  if (!ReadField(text, pos, month) || month == 0 || month > 12) {
    return kNotADate;
  }
  uint8_t day = 0;
  if (!ReadField(text, pos, day) || day == 0 || day > 31) {
    return kNotADate;
  }
  uint8_t yy = 0;
  if (!ReadField(text, pos, yy)) {
    return kNotADate;
  }
  // Years since 1900. Two non-digit year characters can make it up to 255.
  int16_t y = yy;
  if (pos < text.size()) {
    // Anything behind a two-digit year starts a four-digit one:
    // "01-01-93 " runs out inside it.
    uint8_t zz = 0;
    if (!ReadField(text, pos, zz)) {
      return kNotADate;
    }
    const int year = 100 * yy + zz;
    if (year < 1900 || year > 2065) {
      return kNotADate;
    }
    y = static_cast<int16_t>(year - 1900);
  }

  // Every step wraps at 16 bits; only years written with non-digits, such
  // as "I5" for y = 255, go beyond the range.
  DayNumber d = Wrap16((y - 80) * 365);
  // Leap years from 1980 to the year before, or minus those from the year
  // to 1979; "/" truncates toward zero as the count needs.
  d = Wrap16(d + (y >= 80 ? (y - 77) / 4 : (y - 80) / 4));
  d = Wrap16(d + MonthStart(month));
  d = Wrap16(d + day);
  if (y % 4 == 0 && month >= 3) {
    d = Wrap16(d + 1);
  }
  return d;
}

}  // namespace vorlix
