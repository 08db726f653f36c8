#include "scan/scan.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <mutex>
#include <vector>

#include "scan/log_line.h"
#include "scan/no_files_reason.h"
#include "scan/parallel_scan.h"
#include "scan/short_lines.h"
#include "scan/store_record.h"
#include "support/file_services.h"
#include "support/trim.h"
#include "support/wrap16.h"

namespace vorlix {
namespace {

// Records wait here before they go to the sink, 16,384 at a time: a whole
// number of 4 KB pages, so that no write leaves a page of the work file
// part filled for the next to finish.
constexpr size_t kRecordBufferSize = kRecordSize * 4096 * 4;

void AppendTwoDigits(std::string& text, int value) {
  text.push_back(static_cast<char>('0' + value / 10 % 10));
  text.push_back(static_cast<char>('0' + value % 10));
}

// The excluded names, with a filter of one bit for each pair of first and
// last byte that a name may have and still be excluded: almost every name
// of a log misses it, which one test tells. The names are compared as they
// stand in the log; any name with a space or NUL at either end, which may
// be trimmed to an excluded one, passes the filter.
class ExcludeMatcher {
 public:
  explicit ExcludeMatcher(const ExcludeList& excludes) : excludes_(excludes) {
    for (const std::string& excluded : excludes) {
      if (!excluded.empty()) {
        Allow(excluded.front(), excluded.back());
      }
    }
    for (int other = 0; other < 256; ++other) {
      for (const char trimmed : {' ', '\0'}) {
        Allow(trimmed, static_cast<char>(other));
        Allow(static_cast<char>(other), trimmed);
      }
    }
  }

  // Returns the index in the list of the first excluded name that `name`,
  // without its leading and trailing spaces and NULs, is, or -1.
  int MatchIndex(std::string_view name) const {
    if (!name.empty()) {
      const size_t pair = Pair(name.front(), name.back());
      if ((filter_[pair / 64] >> (pair % 64) & 1) == 0) {
        return -1;
      }
    }
    const std::string_view trimmed = TrimSpacesAndNuls(name);
    for (size_t k = 0; k < excludes_.size(); ++k) {
      if (trimmed == excludes_[k]) {
        return static_cast<int>(k);
      }
    }
    return -1;
  }

 private:
  static size_t Pair(char first, char last) {
    return size_t{static_cast<unsigned char>(first)} << 8 |
           static_cast<unsigned char>(last);
  }
  void Allow(char first, char last) {
    const size_t pair = Pair(first, last);
    filter_[pair / 64] |= uint64_t{1} << (pair % 64);
  }

  const ExcludeList& excludes_;
  uint64_t filter_[65536 / 64] = {};
};

// Day numbers of log date fields, remembering the last one: a log holds its
// entries in the order of time, so that most lines repeat the date before.
class RecentDate {
 public:
  DayNumber DayNumberOf(std::string_view field) {
    if (field.size() == 8 && size_ == 8) {
      // Dates are written with eight characters almost always: one word.
      uint64_t word;
      uint64_t last;
      std::memcpy(&word, field.data(), 8);
      std::memcpy(&last, text_, 8);
      if (word == last) {
        return dayNumber_;
      }
    } else if (field.size() == size_ && size_ != 0 &&
               std::memcmp(text_, field.data(), size_) == 0) {
      return dayNumber_;
    }
    dayNumber_ = DateToDayNumber(EntryDate(field).view());
    // A missing field has no bytes to copy; a long one is not kept.
    size_ = field.size() <= sizeof text_ ? field.size() : 0;
    if (size_ != 0) {
      std::memcpy(text_, field.data(), size_);
    }
    return dayNumber_;
  }

 private:
  char text_[16] = {};
  size_t size_ = 0;
  DayNumber dayNumber_ = DateToDayNumber(EntryDate("").view());
};

// Accepted records on their way to the sink: gathered in a buffer and
// handed over in large pieces. After the sink fails once, records are
// dropped.
struct RecordBuffer {
  RecordSink* sink = nullptr;
  // kRecordBufferSize bytes of records, then room for one 16-byte store.
  std::string pending = std::string(kRecordBufferSize + 16, ' ');
  size_t used = 0;
  int error = 0;  // the sink's error number, once it failed
};

void FlushRecords(RecordBuffer& buffer) {
  if (buffer.used == 0 || buffer.error != 0) {
    buffer.used = 0;
    return;
  }
  buffer.error =
      buffer.sink->Keep(buffer.pending.data(), buffer.used / kRecordSize);
  buffer.used = 0;
}

// Decides on each download entry of the log, counts what it decided, and
// buffers the record of each one accepted.
class DownloadTaker {
 public:
  DownloadTaker(DayNumber cutoffDay, DayNumber todayNumber,
                const ExcludeList& excludes, RecordBuffer& buffer,
                ScanCounts& counts)
      : cutoffDay_(cutoffDay),
        todayNumber_(todayNumber),
        longNames_(buffer.sink->WantsLongNames()),
        excludes_(excludes),
        anyExcludes_(!excludes.empty()),
        buffer_(buffer),
        counts_(counts) {}

  // Takes the entry with these fields, wherever they lie.
  void Take(std::string_view dateField, std::string_view nameField) {
    const std::string_view name = NameAfterPath(nameField);
    ++counts_.downloadEntries;
    const DayNumber day = dates_.DayNumberOf(dateField);
    if (day < cutoffDay_) {
      CountRejectedDate(day, counts_);
      return;
    }
    if (anyExcludes_) {
      const int excluded = excludes_.MatchIndex(name);
      if (excluded >= 0) {
        ++counts_.excluded[excluded];
        return;
      }
    }
    ++counts_.accepted;
    counts_.afterRunDate += day > todayNumber_ ? 1 : 0;
    if (longNames_ && name.size() >= kRecordSize) {
      buffer_.sink->NoteLongName(name);
    }
    MakeDownloadRecord(name, buffer_.pending.data() + buffer_.used);
    buffer_.used += kRecordSize;
    if (buffer_.used >= kRecordBufferSize) {
      FlushRecords(buffer_);
    }
  }

  // Takes the `found` download entries at `spots` of the lines at `bytes`,
  // which lie in a line reader's buffer.
  void TakeBatch(const char* bytes, const DownloadSpot* spots, size_t found) {
    // Records are stored through a char pointer, which may alias any
    // member: the loop works on local copies, written back at the end.
    RecentDate dates = dates_;
    const DayNumber cutoffDay = cutoffDay_;
    const DayNumber todayNumber = todayNumber_;
    const bool anyExcludes = anyExcludes_;
    const bool longNames = longNames_;
    char* const records = buffer_.pending.data();
    size_t used = buffer_.used;
    int64_t accepted = 0;
    int64_t afterRunDate = 0;
    for (size_t i = 0; i < found; ++i) {
      const DownloadSpot spot = spots[i];
      const char* const line = bytes + spot.lineAt;
      const DayNumber day =
          dates.DayNumberOf({line + spot.dateAt, spot.dateSize});
      if (day < cutoffDay) {
        CountRejectedDate(day, counts_);
        continue;
      }
      const char* const field = line + spot.nameAt;
      const size_t pathPart = PathPartSize(field, spot.nameSize);
      const std::string_view name(field + pathPart, spot.nameSize - pathPart);
      if (anyExcludes) {
        const int excluded = excludes_.MatchIndex(name);
        if (excluded >= 0) {
          ++counts_.excluded[excluded];
          continue;
        }
      }
      ++accepted;
      afterRunDate += day > todayNumber ? 1 : 0;
      if (longNames && name.size() >= kRecordSize) {
        buffer_.sink->NoteLongName(name);
      }
      StoreRecord(name.data(), name.size(), records + used);
      used += kRecordSize;
      if (used >= kRecordBufferSize) {
        buffer_.used = used;
        FlushRecords(buffer_);
        used = 0;
      }
    }
    dates_ = dates;
    buffer_.used = used;
    counts_.accepted += accepted;
    counts_.afterRunDate += afterRunDate;
    counts_.downloadEntries += static_cast<int64_t>(found);
  }

 private:
  static void CountRejectedDate(DayNumber day, ScanCounts& counts) {
    ++(day == kNotADate ? counts.withoutValidDate : counts.outsideWindow);
  }

  DayNumber cutoffDay_;
  DayNumber todayNumber_;
  bool longNames_;  // whether the sink sees the names that fill a record
  ExcludeMatcher excludes_;
  bool anyExcludes_;
  RecordBuffer& buffer_;
  ScanCounts& counts_;
  RecentDate dates_;
};

// Lines examined at one go by the fast way.
constexpr size_t kSpotBatch = 1024;

// Reads the whole log through `reader`, handing every download entry to
// `taker`: short lines go the fast way, a batch at a time, and any other
// line is examined alone, in pieces when it is longer than the buffer.
void TakeDownloads(LineReader& reader, DownloadTaker& taker,
                   int64_t& linesRead) {
  DownloadSpot spots[kSpotBatch];
  std::string_view line;
  while (true) {
    const std::string_view bytes = BufferedBytes(reader);
    size_t found = 0;
    size_t lines = 0;
    const size_t taken =
        bytes.empty()
            ? 0
            : ExamineShortLines(
                  bytes.data(), bytes.size(), spots, kSpotBatch, found, lines);
    taker.TakeBatch(bytes.data(), spots, found);
    linesRead += static_cast<int64_t>(lines);
    if (taken != 0) {
      TakeBufferedBytes(reader, taken);
      continue;
    }
    bool lineEnds = false;
    if (!ReadLinePiece(reader, line, lineEnds)) {
      return;
    }
    ++linesRead;
    LogLineStream stream;  // a line longer than the buffer, in pieces
    const bool whole = lineEnds;
    while (!lineEnds) {
      stream.Add(line);
      if (!ReadLinePiece(reader, line, lineEnds)) {
        if (LastFileError() != kFileOk) {
          return;
        }
        line = {};  // the data ended inside the line
        lineEnds = true;
      }
    }
    if (!whole) {
      stream.Add(line);
    }
    const LogLineParts parts = whole ? ExamineLogLine(line) : stream.Finish();
    if (parts.isDownload) {
      taker.Take(parts.dateField, parts.nameField);
    }
  }
}

// What the scan of one range of the log gave.
struct RangeScan {
  ScanCounts counts;
  int readError = 0;  // the system's error number of a failed read
  int sinkError = 0;  // the sink's error number, once it failed
};

// Scans the next `bytes` bytes of `log`, which lie just behind a line end
// or at the start, into `scan`.
void ScanRange(FileHandle log, int64_t bytes, DayNumber cutoffDay,
               DayNumber todayNumber, const ExcludeList& excludes,
               RecordSink& sink, RangeScan& scan) {
  RecordBuffer buffer;
  buffer.sink = &sink;
  LineReader reader;
  StartLineReader(reader, log, bytes);
  DownloadTaker taker(cutoffDay, todayNumber, excludes, buffer, scan.counts);
  TakeDownloads(reader, taker, scan.counts.linesRead);
  scan.readError = LastFileError() == kFileOk ? 0 : LastSystemError();
  if (scan.readError == 0) {
    FlushRecords(buffer);
    scan.sinkError = buffer.error;
  }
}

// Hands records to one sink from several threads, one batch at a time.
class SharedSink : public RecordSink {
 public:
  explicit SharedSink(RecordSink& sink) : sink_(sink) {}
  int Keep(const char* records, size_t count) override {
    const std::lock_guard<std::mutex> hold(lock_);
    return sink_.Keep(records, count);
  }
  bool WantsLongNames() const override { return sink_.WantsLongNames(); }
  void NoteLongName(std::string_view name) override {
    const std::lock_guard<std::mutex> hold(lock_);
    sink_.NoteLongName(name);
  }

 private:
  RecordSink& sink_;
  std::mutex lock_;
};

void AddCounts(const ScanCounts& part, ScanCounts& total) {
  total.linesRead += part.linesRead;
  total.downloadEntries += part.downloadEntries;
  total.accepted += part.accepted;
  total.outsideWindow += part.outsideWindow;
  total.withoutValidDate += part.withoutValidDate;
  total.afterRunDate += part.afterRunDate;
  for (size_t k = 0; k < kMaxExcludes; ++k) {
    total.excluded[k] += part.excluded[k];
  }
}

}  // namespace

CalendarDate LocalDate() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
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

int16_t ParseMonths(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') {
    ++i;
  }
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  uint16_t value = 0;  // wraps modulo 65,536, as the 16-bit value does
  for (; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < '0' || c > '9') {
      break;
    }
    value = static_cast<uint16_t>(value * 10 + (c - '0'));
  }
  return Wrap16(negative ? -static_cast<int32_t>(value) : value);
}

EntryDateText EntryDate(std::string_view field) {
  EntryDateText date;
  auto append = [&date](std::string_view part) {
    for (char c : part) {
      date.bytes[date.size++] = c;
    }
  };
  auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  append(field.substr(0, 2));
  append("-");
  if (field.size() >= 4) {
    append(field.substr(3, 2));
  }
  append("-");
  if (field.size() >= 10 && isDigit(field[6]) && isDigit(field[7]) &&
      isDigit(field[8]) && isDigit(field[9])) {
    append(field.substr(6, 4));
    return date;
  }
  const std::string_view year =
      field.size() >= 2 ? field.substr(field.size() - 2) : field;
  if (year.size() == 2 && isDigit(year[0]) && isDigit(year[1])) {
    append(year[0] >= '8' ? "19" : "20");
  }
  append(year);
  return date;
}

std::string FormatFullDate(CalendarDate date) {
  std::string text = FormatRunDate(date);
  text.resize(6);
  AppendTwoDigits(text, date.year / 100);
  AppendTwoDigits(text, date.year % 100);
  return text;
}

void MakeDownloadRecord(std::string_view name, char* record) {
  std::memset(record, ' ', kRecordSize);
  if (!name.empty()) {  // an empty name may have no bytes to point at
    std::memcpy(record, name.data(), std::min<size_t>(name.size(), kRecordSize));
  }
}

Outcome ScanDownloadLog(const RunSettings& settings, CalendarDate today,
                        RecordSink& sink, ScanResult& result) {
  result = ScanResult();
  result.runDate = FormatRunDate(today);
  result.todayNumber = DateToDayNumber(FormatFullDate(today));
  const int16_t searchMonths = ParseMonths(settings.monthsText);
  result.periodDays = Wrap16(30 * static_cast<int32_t>(searchMonths));
  result.cutoffDay = Wrap16(result.todayNumber - result.periodDays);

  // The log is read once, up to the size it has now: exactly the lines that
  // a count taken at this moment would give, whatever is appended meanwhile.
  // Only a regular file is opened, so that a FIFO or a device given as the
  // log cannot hold the run.
  const std::string& logPath = settings.downloadLogPath;
  struct stat info;
  if (stat(logPath.c_str(), &info) != 0) {
    return EndWith(kLogReadFailedMessage, ExitCannotRead, logPath, errno);
  }
  if (!S_ISREG(info.st_mode)) {
    Outcome outcome = EndWith(kLogReadFailedMessage,
                              ExitCannotRead,
                              logPath,
                              S_ISDIR(info.st_mode) ? EISDIR : 0);
    if (outcome.systemError == 0) {
      outcome.reason = kNotRegularReason;
    }
    return outcome;
  }
  bool notRegular = false;
  const FileHandle log = OpenRegularFileForReading(logPath, notRegular);
  if (log == kNoFile) {
    Outcome outcome = EndWith(kLogReadFailedMessage,
                              ExitCannotRead,
                              logPath,
                              notRegular ? 0 : LastSystemError());
    if (notRegular) {
      outcome.reason = kNotRegularReason;  // replaced meanwhile
    }
    return outcome;
  }
  result.counts.logOpened = true;
  // A large log is read in ranges, one a thread, each with its own counts
  // and records; the counts add up to those of one pass, and the sink gets
  // the same records, a batch of one range at a time.
  const int64_t logSize = FileSize(log);
  const LogRanges ranges = OpenLogRanges(
      logPath, log, logSize, ScanThreadCount(logSize));
  std::vector<RangeScan> scans(ranges.handles.size());
  SharedSink sharedSink(sink);
  RecordSink* rangeSink = &sink;
  if (scans.size() > 1) {
    rangeSink = &sharedSink;
  }
  RunOnThreads(static_cast<int>(scans.size()), [&](int k) {
    const size_t at = static_cast<size_t>(k);
    ScanRange(ranges.handles[at],
              ranges.bounds[at + 1] - ranges.bounds[at],
              result.cutoffDay,
              result.todayNumber,
              settings.excludes,
              *rangeSink,
              scans[at]);
  });
  for (const FileHandle handle : ranges.handles) {
    CloseFile(handle);
  }
  for (const RangeScan& scan : scans) {
    AddCounts(scan.counts, result.counts);
  }
  for (const RangeScan& scan : scans) {
    if (scan.readError != 0) {
      return EndWith(
          kLogReadFailedMessage, ExitCannotRead, logPath, scan.readError);
    }
  }
  for (const RangeScan& scan : scans) {
    if (scan.sinkError != 0) {
      return EndWith(kTempWriteFailedMessage,
                     ExitWriteFailed,
                     settings.workFileName,
                     scan.sinkError);
    }
  }
  if (result.counts.accepted == 0) {
    Outcome outcome = EndWith(
        kNoFilesFoundMessage, ExitNoFilesFound, settings.downloadLogPath);
    outcome.reason = NoFilesFoundReason(result, settings.monthsText);
    return outcome;
  }
  return GoOn();
}

}  // namespace vorlix
