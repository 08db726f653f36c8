// The months line (configuration line 6), read once when the settings are
// built: its text as written, for the diagnostics, and the values that the
// scan, the check and the reasons work from.
#ifndef VORLIX_SETTINGS_MONTHS_H_
#define VORLIX_SETTINGS_MONTHS_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace vorlix {

// A months text and what it reads as. A default one is the empty text: not
// a number, 0 months.
struct MonthsSetting {
  // The text as the configuration gives it (trimmed), or the default.
  std::string text;
  // After the leading spaces, a digit, or a "+" or "-" directly followed
  // by one: "6", " -1" and "6 months" are numbers; "six", "+ 6", "\t6" and
  // the empty text are not (a run refuses them).
  bool isNumber = false;
  // The value: leading spaces (not tabs) skipped, an optional sign, the
  // digits up to the first other byte, wrapped to 16 bits; "12 months" is
  // 12, and "\t12", "+ 2" and a text without digits are 0.
  int16_t months = 0;
  // The window's length: 30 days a month, wrapped to 16 bits.
  int16_t periodDays = 0;
  // The value as the digits give it, before the wrap, held at 9,999,999
  // at most either way; it tells a window too long for a day count.
  int64_t asWritten = 0;
};

// Returns what the months text `text` reads as.
MonthsSetting ReadMonths(std::string_view text);

}  // namespace vorlix

#endif  // VORLIX_SETTINGS_MONTHS_H_
