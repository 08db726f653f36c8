// Dates as day numbers: a signed 16-bit count of days in which day 1 is
// 1 January 1980, so that two of them subtract to the days between.
#ifndef VORLIX_SUPPORT_TEXT_DAY_NUMBER_H_
#define VORLIX_SUPPORT_TEXT_DAY_NUMBER_H_

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace vorlix {

using DayNumber = int16_t;

// Marks text that is not a valid date; no date has this number.
inline constexpr DayNumber kNotADate = -32768;

// Days of a common year before each month's first day, January to December.
inline constexpr std::array<int16_t, 12> MonthStartDays = {
    0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

// Returns the day number of the M-D-Y date in `text` ("06-15-93", "061593",
// "06/15/1993"; 93 is 1993, every 4th year leap, 1900 too), or kNotADate.
DayNumber DateToDayNumber(std::string_view text);

// Whether the real calendar has that day (2000 has 29 February, 1900 none).
bool IsCalendarDay(int year, int month, int day);

// Returns `day` as "MM-DD-YYYY" (1 is "01-01-1980"), or "" for kNotADate.
std::string DayNumberToDate(DayNumber day);

}  // namespace vorlix

#endif  // VORLIX_SUPPORT_TEXT_DAY_NUMBER_H_
