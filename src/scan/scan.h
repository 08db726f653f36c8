// The download log scan: works out the date window of the run, reads the
// log a line at a time, and appends the name of every accepted download,
// as a 12-byte record, to the work file.
#ifndef VORLIX_SCAN_SCAN_H_
#define VORLIX_SCAN_SCAN_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "driver/config.h"
#include "driver/screen.h"
#include "support/day_number.h"
#include "support/file_services.h"

namespace vorlix {

// A calendar date as the system gives it.
struct CalendarDate {
  int year;   // four digits, 2026
  int month;  // 1 to 12
  int day;    // 1 to 31
};

// Where the run's date comes from; whole-run tests pass a fixed one.
using TodayFunction = CalendarDate (*)();

// Returns today's date in the local time zone.
CalendarDate LocalDate();

// The length of a download record and of a name in the tally.
inline constexpr uint16_t kRecordSize = 12;

// What the scan leaves for the later stages.
struct ScanResult {
  std::string runDate;     // "MM-DD-YY"
  int16_t periodDays = 0;  // 30 x months, wrapped to 16 bits
  FileHandle workFile = kNoFile;  // open, holding the accepted records
  int64_t downloadCount = 0;      // accepted download entries
};

// Returns the date as MM-DD-YY: {2026, 12, 22} gives "12-22-26".
std::string FormatRunDate(CalendarDate date);

// Returns the integer value of a months text: leading blanks skipped, an
// optional sign, then the digits up to the first other character, wrapped
// to 16 bits; "12 months" is 12 and a text without digits is 0.
int16_t ParseMonths(std::string_view text);

// The date of a log entry rewritten as MM-DD-YY: at most 8 bytes.
struct EntryDateText {
  char bytes[8];
  size_t size = 0;
  std::string_view view() const { return {bytes, size}; }
};

// Returns the date of a log entry's date field rewritten as MM-DD-YY from
// its characters 1 and 2, 4 and 5, and its last two: "06/15/1993" gives
// "06-15-93" and the empty field "--".
EntryDateText EntryDate(std::string_view field);

// Fills `record` with the first 12 bytes of `name`, padded with spaces.
void MakeDownloadRecord(std::string_view name, char* record);

// Scans the log named in `settings`. Ends the run through EndRun with exit
// code 3 when no download was accepted, and with code 4 when the work file
// cannot be created, opened or written; in both cases nothing of the work
// file is left.
ScanResult ScanDownloadLog(const RunSettings& settings, CalendarDate today,
                           Screen& screen);

}  // namespace vorlix

#endif  // VORLIX_SCAN_SCAN_H_
