// Dates as day numbers: a signed 16-bit count of days in which day 1 is
// 1 January 1980, so that two of them subtract to the days between.
#ifndef VORLIX_SUPPORT_DAY_NUMBER_H_
#define VORLIX_SUPPORT_DAY_NUMBER_H_

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace vorlix {

using DayNumber = int16_t;

// Marks text that is not a valid date; no date has this number.
inline constexpr DayNumber kNotADate = -32768;

// Days of a common year that lie before the first day of each month,
// January to December.
inline constexpr std::array<int16_t, 12> MonthStartDays = {
    0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

// Returns the day number of the month-day-year date in `text`, or kNotADate.
// Accepts two- and four-digit years ("06-15-93", "06/15/1993", "061593");
// a two-digit year always lies in 1900 to 1999. Every year divisible by 4
// is a leap year, 1900 included. Never reads past the end of `text`.
DayNumber DateToDayNumber(std::string_view text);

// Returns whether month `month` of `year` has a day `day` in the calendar
// as it is kept: months 1 to 12, days up to the month's length, and 29
// February only in a leap year (2000 is one, 1900 and 2100 are none).
bool IsCalendarDay(int year, int month, int day);

// Returns the date of day number `day` as "MM-DD-YYYY", the inverse of
// DateToDayNumber: 1 gives "01-01-1980", 0 gives "12-31-1979". Returns the
// empty text for kNotADate.
std::string DayNumberToDate(DayNumber day);

}  // namespace vorlix

#endif  // VORLIX_SUPPORT_DAY_NUMBER_H_
