// The download log scan: the run's date window, the log read line by line, and
// each accepted download's 12-byte record handed to a sink (a run's tally).
#ifndef VORLIX_SCAN_SCAN_H_
#define VORLIX_SCAN_SCAN_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "scan/log_files.h"
#include "settings/download_record.h"
#include "settings/outcome.h"
#include "settings/run_settings.h"
#include "support/text/day_number.h"

namespace vorlix {

// The screen's words for the outcomes made here.
inline constexpr std::string_view kNoFilesFoundMessage =
    "ERROR - No files found in date range.";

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

// Where the scan puts accepted records, each part's in order.
class RecordSink {
 public:
  virtual ~RecordSink() = default;
  // Called once first: records come from scan threads 0 to `threads` - 1, and
  // the sink's tables may hold `memoryBytes`.
  virtual void Prepare(int /*threads*/, uint64_t /*memoryBytes*/) {}
  // Whether records stay apart by thread; else they come a batch at a time.
  virtual bool KeepsPerThread() const { return false; }
  // Keeps `count` records of kRecordSize bytes from `thread`; 0 or an error number.
  virtual int Keep(int thread, const char* records, size_t count) = 0;
  // Whether NoteLongName sees every accepted name of 12 bytes or more.
  virtual bool WantsLongNames() const { return false; }
  // Sees one such name from `thread`; the calls of threads may overlap.
  virtual void NoteLongName(int /*thread*/, std::string_view /*name*/) {}
  // The most its tables hold once prepared; decoders share the rest.
  virtual uint64_t MemoryHeld() const { return 0; }
  // Whether the scan counts ScanCounts::markElsewhere.
  virtual bool WantsMarkPlaces() const { return false; }
};

// The memory the sink's tables share with the decoders, a part waiting for its
// window to fit: with the threads' buffers a run stays within 64 MiB.
inline constexpr uint64_t kScanMemoryBytes = uint64_t{40} << 20;

// What the scan found in the log, line by line.
struct ScanCounts {
  bool logOpened = false;        // whether the log could be opened
  int64_t linesRead = 0;         // lines of the log, by the line rule
  int64_t downloadEntries = 0;   // lines that hold "(D)"
  int64_t accepted = 0;          // download entries handed to the sink
  int64_t outsideWindow = 0;     // valid dates before the window's first day
  int64_t withoutValidDate = 0;  // dates that are not a valid date
  int64_t afterRunDate = 0;      // accepted entries dated after the run date
  // For a sink that WantsMarkPlaces: entries with "(D)" not in field 4 ("DAVE
  // (D) SMITH,..."), and the first one's line number (from 1; 0 if none).
  int64_t markElsewhere = 0;
  int64_t firstMarkElsewhere = 0;
  // Entries left out by each excluded name, in list order, by first match.
  int64_t excluded[kMaxExcludes] = {};
};

// What the scan found in one file of the log; `files` are in reading order.
struct LogFileCounts {
  std::string path;         // as line 3 or its pattern gives it
  std::string_view format;  // "plain", "gzip", "bzip2", "xz" or "zstd"
  int64_t linesRead = 0;
  int64_t downloadEntries = 0;
  int64_t accepted = 0;
  // As in ScanCounts; the line is counted from the file's first.
  int64_t markElsewhere = 0;
  int64_t firstMarkElsewhere = 0;
};

// What the scan leaves for the later stages.
struct ScanResult {
  std::string runDate;     // "MM-DD-YY"
  int16_t periodDays = 0;  // 30 x months, wrapped to 16 bits
  // The run date and the window's first day; kNotADate if the date is refused.
  DayNumber todayNumber = kNotADate;
  DayNumber cutoffDay = kNotADate;
  ScanCounts counts;
  std::vector<LogFileCounts> files;
  std::vector<SkippedInput> skipped;
};

// The years a run date may lie in: those the log's two-digit years can mean.
inline constexpr int kFirstRunYear = 1980;
inline constexpr int kLastRunYear = 2065;

// Returns GoOn() for a run date in those years, else exit 3 ("the system
// clock reads 01-01-1970; a run date must lie in 1980 to 2065").
Outcome RunDateOutcome(CalendarDate today);

// Returns the date as MM-DD-YY: {2026, 12, 22} gives "12-22-26".
std::string FormatRunDate(CalendarDate date);

// The date of a log entry rewritten as MM-DD-YYYY: at most 10 bytes.
struct EntryDateText {
  char bytes[10];
  size_t size = 0;
  std::string_view view() const { return {bytes, size}; }
};

// Returns a date field as MM-DD-YYYY, or "" when no valid date: 2 digits, a
// non-digit, 2, a non-digit, 2 or 4 (80-99 19xx, 00-79 20xx), then the end or
// a blank and anything: "06/15/1993 12:00" gives "06-15-1993", "02-30-27" "".
// A year outside 1900-2065 gives a text that DateToDayNumber refuses.
EntryDateText EntryDate(std::string_view field);

// Returns the run date as MM-DD-YYYY: {2026, 12, 22} gives "12-22-2026".
std::string FormatFullDate(CalendarDate date);

// Fills `record` with the first 12 bytes of `name`, padded with spaces.
void MakeDownloadRecord(std::string_view name, char* record);

// Scans `inputs` as they stand, on threads, as one log joined in order; hands
// accepted records to `sink`, fills `result`, closes the files. Returns the
// run date's refusal; 5 for a file unopenable, not regular, unreadable or
// damaged, or no match; 4 if the sink fails; 3 if none is accepted; GoOn().
Outcome ScanDownloadLog(const RunSettings& settings, LogInputs inputs,
                        CalendarDate today, RecordSink& sink,
                        ScanResult& result);

// Opens line 3 by name, without limit, and scans it, for callers with no plan.
Outcome ScanDownloadLog(const RunSettings& settings, CalendarDate today,
                        RecordSink& sink, ScanResult& result);

}  // namespace vorlix

#endif  // VORLIX_SCAN_SCAN_H_
