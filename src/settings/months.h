// The months line (line 6), read once: its trimmed text and what it reads as.
#ifndef VORLIX_SETTINGS_MONTHS_H_
#define VORLIX_SETTINGS_MONTHS_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace vorlix {

// A months text and its values; by default "", no number, 0 months.
struct MonthsSetting {
  std::string text;
  // Spaces, then a digit or a sign right before one: "6", " -1", "6 months";
  // not "six", "+ 6", "\t6" or "" (a run refuses them).
  bool isNumber = false;
  // Spaces, a sign, the digits up to another byte, wrapped to 16 bits, or 0.
  int16_t months = 0;
  // The window: 30 days a month, wrapped to 16 bits.
  int16_t periodDays = 0;
  // Unwrapped, capped at 9,999,999 either way, to tell a window too long.
  int64_t asWritten = 0;
};

// Returns what the months text `text` reads as.
MonthsSetting ReadMonths(std::string_view text);

}  // namespace vorlix

#endif  // VORLIX_SETTINGS_MONTHS_H_
