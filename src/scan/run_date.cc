// The run date and the date window's length, as the scan works them out.
#include <ctime>
#include <string>

#include "scan/scan.h"
#include "support/text/wrap16.h"

namespace vorlix {
namespace {

// Writes the tens and units digits with a leading zero, so 5 gives "05"; hundreds and above are
// dropped, and a negative value would not give digits.
void AppendTwoDigits(std::string& text, int value) {
  text.push_back(static_cast<char>('0' + value / 10 % 10));
  text.push_back(static_cast<char>('0' + value % 10));
}

}  // namespace

CalendarDate LocalDate() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // The C library counts years from 1900 and months from 0: 126 and 11 become 2026 and 12.
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

Outcome RunDateOutcome(CalendarDate today) {
  // Both end years are accepted: 1980 and 2065 go on, 1979 and 2066 are refused.
  if (today.year >= kFirstRunYear && today.year <= kLastRunYear) {
    return GoOn();
  }
  Outcome outcome = EndWith(kNoFilesFoundMessage, ExitNoFilesFound);
  outcome.reason = "the system clock reads " + FormatFullDate(today) +
                   "; a run date must lie in " + std::to_string(kFirstRunYear) +
                   " to " + std::to_string(kLastRunYear);
  return outcome;
}

std::string FormatRunDate(CalendarDate date) {
  std::string text;
  AppendTwoDigits(text, date.month);
  text.push_back('-');
  AppendTwoDigits(text, date.day);
  text.push_back('-');
  AppendTwoDigits(text, date.year % 100);
  return text;
}

std::string FormatFullDate(CalendarDate date) {
  std::string text = FormatRunDate(date);
  // Cuts the two-digit year but keeps the second dash: "12-22-26" becomes "12-22-", then 20 and 26
  // are appended.
  text.resize(6);
  AppendTwoDigits(text, date.year / 100);
  AppendTwoDigits(text, date.year % 100);
  return text;
}

}  // namespace vorlix
