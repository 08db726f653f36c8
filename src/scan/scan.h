// The download log scan: works out the date window of the run, reads the
// log a line at a time, and hands the name of every accepted download, as
// a 12-byte record, to a sink: the tally in a run, on each scan thread.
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

// Where the scan puts the records of the downloads it accepts, each part
// of the log in its order.
class RecordSink {
 public:
  virtual ~RecordSink() = default;
  // Called once before the first record, which comes from one of `threads`
  // scan threads (0 to threads - 1); the sink's tables may hold
  // `memoryBytes` (kScanMemoryBytes, less kMostDecoderMemory where a part
  // is compressed).
  virtual void Prepare(int /*threads*/, uint64_t /*memoryBytes*/) {}
  // Whether the sink keeps each thread's records apart, by its number;
  // otherwise the scan hands them over one batch at a time.
  virtual bool KeepsPerThread() const { return false; }
  // Keeps the `count` records of kRecordSize bytes at `records` from scan
  // thread `thread`. Returns 0, or the system's error number.
  virtual int Keep(int thread, const char* records, size_t count) = 0;
  // Whether NoteLongName sees every accepted name of 12 bytes or more
  // behind its path: a check's does, a run's does not (and costs nothing).
  virtual bool WantsLongNames() const { return false; }
  // Sees one such name, from scan thread `thread`; the calls of different
  // threads may overlap.
  virtual void NoteLongName(int /*thread*/, std::string_view /*name*/) {}
  // The most memory the sink's tables hold once prepared; the decoders
  // share the rest of kScanMemoryBytes.
  virtual uint64_t MemoryHeld() const { return 0; }
  // Whether the scan counts ScanCounts::markElsewhere: a check's does, a
  // run's does not (and costs nothing).
  virtual bool WantsMarkPlaces() const { return false; }
};

// The memory that the decoders of the compressed parts share with the
// sink's tables: a part waits until its window fits, so that with the
// threads' buffers a run stays within 64 MiB however many parts there are.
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
  // Download entries whose field 4 is not "(D)", which hold it elsewhere
  // ("DAVE (D) SMITH,..."), and the number of the first one's line within
  // the part of the log that was scanned (from 1; 0 when none). Counted
  // only for a sink that WantsMarkPlaces.
  int64_t markElsewhere = 0;
  int64_t firstMarkElsewhere = 0;
  // Entries left out by each excluded name, in the order of the list; an
  // entry counts for the first name that matches it.
  int64_t excluded[kMaxExcludes] = {};
};

// What the scan found in one file of the log.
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
  // The run date's day number and the first day inside the window; both
  // kNotADate when RunDateOutcome refused the run date.
  DayNumber todayNumber = kNotADate;
  DayNumber cutoffDay = kNotADate;
  ScanCounts counts;
  // Each file of the log in the order read, as far as the scan got.
  std::vector<LogFileCounts> files;
  // The matches of line 3's pattern that are no regular file, not read.
  std::vector<SkippedInput> skipped;
};

// The years a run date may lie in: those whose two digits the dates of the
// log read back in their own century (80 to 99 as 19xx, 00 to 79 as 20xx)
// and that a day number holds.
inline constexpr int kFirstRunYear = 1980;
inline constexpr int kLastRunYear = 2065;

// Returns GoOn() for a run date of kFirstRunYear to kLastRunYear, and
// otherwise the outcome that ends the run with exit code 3 before it
// reads or writes anything, its reason naming the date: "the system clock
// reads 01-01-1970; a run date must lie in 1980 to 2065".
Outcome RunDateOutcome(CalendarDate today);

// Returns the date as MM-DD-YY: {2026, 12, 22} gives "12-22-26".
std::string FormatRunDate(CalendarDate date);

// The date of a log entry rewritten as MM-DD-YYYY: at most 10 bytes.
struct EntryDateText {
  char bytes[10];
  size_t size = 0;
  std::string_view view() const { return {bytes, size}; }
};

// Returns a log entry's date field as MM-DD-YYYY, or the empty text when
// it is no valid date: two digits of the month, a byte that is no digit,
// two of the day, such a byte, two or four of the year (80 to 99 as 19xx,
// 00 to 79 as 20xx), then the field's end or a blank (space, tab) and
// anything. "06/15/1993 12:00" and "06-15-93" give "06-15-1993"; "1-02-27",
// "01-2-27", "02-30-27", "02-29-27" and "2027-01-03" give "". A year before
// 1900 or after 2065 gives a text that DateToDayNumber refuses.
EntryDateText EntryDate(std::string_view field);

// Returns the run date as MM-DD-YYYY, the form in which it is compared
// with the dates of the log: {2026, 12, 22} gives "12-22-2026".
std::string FormatFullDate(CalendarDate date);

// Fills `record` with the first 12 bytes of `name`, padded with spaces.
void MakeDownloadRecord(std::string_view name, char* record);

// Scans the log `inputs` that the plan opened for line 3, as it stands at
// the start, hands each accepted download's record to `sink`, fills
// `result` and closes the files. The files (or standard input) are read on
// threads at once, decompressed as needed, each file's lines ending at its
// end, so that the counts are those of one log joining them in order.
// Returns RunDateOutcome's refusal of the run date before reading; exit
// code 5 for a file that could not be opened, is no regular file, or
// is unreadable, corrupt or cut short, or a pattern that matches none; 4
// when the sink cannot keep the records; 3 when none was accepted; else
// GoOn().
Outcome ScanDownloadLog(const RunSettings& settings, LogInputs inputs,
                        CalendarDate today, RecordSink& sink,
                        ScanResult& result);

// Opens line 3 of `settings` as OpenLogInputs does, by name and with no
// limit, and scans it: for a caller without a plan, such as a test.
Outcome ScanDownloadLog(const RunSettings& settings, CalendarDate today,
                        RecordSink& sink, ScanResult& result);

}  // namespace vorlix

#endif  // VORLIX_SCAN_SCAN_H_
