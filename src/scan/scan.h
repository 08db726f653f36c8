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
#include "support/day_number.h"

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

// Where the scan puts the records of the downloads it accepts, each part
// of the log in its order.
class RecordSink {
 public:
  virtual ~RecordSink() = default;
  // Called once before the first record: the records come from `threads`
  // scan threads, numbered 0 to threads - 1, and the sink's own tables may
  // hold `memoryBytes` beside the decoders of the compressed parts
  // (kScanMemoryBytes less kMostDecoderMemory where a part is compressed,
  // all of kScanMemoryBytes otherwise).
  virtual void Prepare(int /*threads*/, uint64_t /*memoryBytes*/) {}
  // Whether the sink keeps the records of different threads at the same
  // time, each through its own number; otherwise the scan hands them over
  // one batch at a time.
  virtual bool KeepsPerThread() const { return false; }
  // Keeps the `count` records of kRecordSize bytes each at `records`,
  // accepted on scan thread `thread`. Returns 0, or the system's error
  // number when they could not be kept.
  virtual int Keep(int thread, const char* records, size_t count) = 0;
  // Whether the sink wants to see, through NoteLongName, the name of every
  // accepted download that fills its record (12 bytes or more, behind its
  // path): a check that looks for names cut to one record does; a run
  // does not, and the scan then spends nothing on it.
  virtual bool WantsLongNames() const { return false; }
  // Sees one such name, as the record is cut from it; never from two
  // threads at once.
  virtual void NoteLongName(std::string_view /*name*/) {}
  // The most memory that the sink's own tables hold while the scan runs,
  // once prepared: the decoders of the compressed parts share the rest of
  // kScanMemoryBytes.
  virtual uint64_t MemoryHeld() const { return 0; }

  // Whether the scan counts the download entries whose "(D)" is not field
  // 4 (ScanCounts::markElsewhere): a check that warns of them does; a run
  // does not, and the scan then spends nothing on it.
  virtual bool WantsMarkPlaces() const { return false; }
};

// The memory that the decoders of the compressed parts read at the same
// time share with the sink's tables. A part waits until its stream's
// window or dictionary fits beside those being read, so that with the
// scan threads' buffers a run stays within 64 MiB however many parts
// there are.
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
  std::vector<std::string> skipped;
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

// Returns the date of a log entry's date field rewritten as MM-DD-YYYY,
// or the empty text when the field holds no valid date. A valid one is
// two digits of the month, one byte that is no digit, two digits of the
// day, one more such byte, and two or four digits of the year, then the
// end of the field or a blank (a space or a tab) and anything: "06/15/1993 12:00" gives
// "06-15-1993", "01-03-27 10:00" "01-03-2027". Two digits 80 to 99 stand
// for 1980 to 1999 and 00 to 79 for 2000 to 2079 ("06-15-93" gives
// "06-15-1993"). The month is 01 to 12 and the day one of that month and
// year; "1-02-27", "01-2-27", "02-30-27", "02-29-27" and "2027-01-03" give
// the empty text. A year before 1900 or after 2065 gives a text that
// DateToDayNumber refuses.
EntryDateText EntryDate(std::string_view field);

// Returns the run date as MM-DD-YYYY, the form in which it is compared
// with the dates of the log: {2026, 12, 22} gives "12-22-2026".
std::string FormatFullDate(CalendarDate date);

// Fills `record` with the first 12 bytes of `name`, padded with spaces.
void MakeDownloadRecord(std::string_view name, char* record);

// Scans the log `inputs`, which the plan opened for line 3 of `settings`,
// as it stands at the start, handing the record of every accepted
// download to `sink`, and fills `result`; the files are closed as it
// returns. The log is every file of `inputs` in its order, or standard
// input, each decompressed while read when it is compressed; the files are
// read on threads at the same time, and every file's lines end at its end,
// so that the counts and records are those of one log that joins the
// files' lines.
// Returns the outcome that ends the run with exit code 5 when a file of
// the log could not be opened or is no regular file (the failure of
// `inputs`), cannot be read, or is corrupt or cut short, or when a pattern
// matches no file, with code 4 when the sink cannot keep the records, with
// code 3 when no download was accepted, and GoOn() otherwise; a run date
// that RunDateOutcome refuses ends it with that outcome, before the log is
// read.
Outcome ScanDownloadLog(const RunSettings& settings, LogInputs inputs,
                        CalendarDate today, RecordSink& sink,
                        ScanResult& result);

// Opens line 3 of `settings` as OpenLogInputs does, by name and with no
// limit, and scans it: for a caller without a plan, such as a test.
Outcome ScanDownloadLog(const RunSettings& settings, CalendarDate today,
                        RecordSink& sink, ScanResult& result);

}  // namespace vorlix

#endif  // VORLIX_SCAN_SCAN_H_
