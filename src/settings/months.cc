/*
 * Reads the months text in one pass: spaces, at most one sign, then digits up to another byte,
 * each digit feeding a 16-bit value and a capped one.
 */
#include "settings/months.h"

#include <algorithm>

#include "support/text/wrap16.h"

namespace vorlix {

MonthsSetting ReadMonths(std::string_view text) {
  MonthsSetting months;
  months.text = std::string(text);
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') {
    ++i;
  }
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  months.isNumber = i < text.size() && text[i] >= '0' && text[i] <= '9';
  uint16_t wrapped = 0;  // modulo 65,536, as the 16-bit value is
  int64_t written = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    const int digit = text[i] - '0';
    wrapped = static_cast<uint16_t>(wrapped * 10 + digit);
    // Capping at each digit keeps digits of any number from overflowing; the sign goes on after
    // the loop.
    written = std::min<int64_t>(written * 10 + digit, 9999999);
  }
  months.months = Wrap16(negative ? -static_cast<int32_t>(wrapped) : wrapped);
  months.periodDays = Wrap16(30 * static_cast<int32_t>(months.months));
  months.asWritten = negative ? -written : written;
  return months;
}

}  // namespace vorlix
