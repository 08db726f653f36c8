#include "scan/part_scan.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "scan/exclude_matcher.h"
#include "scan/log_line.h"
#include "scan/short_lines.h"
#include "scan/store_record.h"
#include "support/text/line_reader.h"

namespace vorlix {
namespace {

// Records wait here before they go to the sink, 4,096 at a time (48 KB),
// which the cache still holds when the sink counts them.
constexpr size_t kRecordBufferSize = kRecordSize * 4096;

// Whether `c` ends the date of a field and starts what follows it (a
// time): a space or a tab.
bool IsDateBlank(char c) { return c == ' ' || c == '\t'; }

// Day numbers of log date fields, remembering the last one: a log holds its
// entries in the order of time, so that most lines repeat the date before.
class RecentDate {
 public:
  DayNumber DayNumberOf(std::string_view field) {
    // A blank behind the year ends what decides the day: "01-03-27 10:00"
    // is the day of "01-03-27", whatever the time.
    if (field.size() > 8 && IsDateBlank(field[8])) {
      field = field.substr(0, 8);
    } else if (field.size() > 10 && IsDateBlank(field[10])) {
      field = field.substr(0, 10);
    }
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
  int thread = 0;  // the scan thread that fills it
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
  buffer.error = buffer.sink->Keep(
      buffer.thread, buffer.pending.data(), buffer.used / kRecordSize);
  buffer.used = 0;
}

// The examiners read kShortLineReach bytes from the start of a line, and
// the record store kRecordStoreReach bytes from a name that starts within
// the first 64 bytes of a short line: both may reach past the data of a
// line reader into its padding, but no further.
static_assert(kShortLineReach <= kLineReaderPadding);
static_assert(64 + kRecordStoreReach <= kLineReaderPadding);

// The accept rule of a download entry whose date field has the day number
// `day`: a date inside the window and a name that no excluded name is.
// Counts a rejected entry by its reason and returns whether it is taken.
inline bool AcceptEntry(DayNumber day, std::string_view name,
                        DayNumber cutoffDay, bool anyExcludes,
                        const ExcludeMatcher& excludes, ScanCounts& counts) {
  if (day < cutoffDay) {
    ++(day == kNotADate ? counts.withoutValidDate : counts.outsideWindow);
    return false;
  }
  if (anyExcludes) {
    const int excluded = excludes.MatchIndex(name);
    if (excluded >= 0) {
      ++counts.excluded[excluded];
      return false;
    }
  }
  return true;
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
        marks_(buffer.sink->WantsMarkPlaces()),
        excludes_(excludes),
        anyExcludes_(!excludes.empty()),
        buffer_(buffer),
        counts_(counts) {}

  // Takes the entry with these fields, wherever they lie, on line `line`
  // of the part; `markInField4` tells whether field 4 is "(D)".
  void Take(std::string_view dateField, std::string_view nameField,
            bool markInField4, int64_t line) {
    ++counts_.downloadEntries;
    if (marks_ && !markInField4) {
      NoteMarkElsewhere(line);
    }
    // The fields may lie in a string of their own, with no bytes behind
    // them to read: the record is made a byte at a time.
    const auto make = [](std::string_view name, char* record) {
      MakeDownloadRecord(name, record);
    };
    if (TakeEntry(Rule(), dates_, dateField, NameAfterPath(nameField),
                  counts_, *buffer_.sink,
                  buffer_.pending.data() + buffer_.used, counts_.accepted,
                  counts_.afterRunDate, make)) {
      buffer_.used += kRecordSize;
      if (buffer_.used >= kRecordBufferSize) {
        FlushRecords(buffer_);
      }
    }
  }

  // Takes the `found` download entries at `spots` of the lines at `bytes`,
  // which lie in a line reader's buffer; `linesBefore` lines of the part
  // came before them.
  void TakeBatch(const char* bytes, const DownloadSpot* spots, size_t found,
                 int64_t linesBefore) {
    if (marks_) {
      NoteMarksOfBatch(bytes, spots, found, linesBefore);
    }
    // Records are stored through a char pointer, which may alias any
    // member: the loop works on local copies, written back at the end.
    RecentDate dates = dates_;
    const AcceptRule rule = Rule();
    char* const records = buffer_.pending.data();
    size_t used = buffer_.used;
    int64_t accepted = 0;
    int64_t afterRunDate = 0;
    // The fields lie in a line reader's buffer, whose padding the store
    // and the cut may read past them.
    const auto store = [](std::string_view name, char* record) {
      StoreRecord(name.data(), name.size(), record);
    };
    for (size_t i = 0; i < found; ++i) {
      const DownloadSpot spot = spots[i];
      const char* const line = bytes + spot.lineAt;
      const char* const field = line + spot.nameAt;
      const size_t pathPart = PathPartSize(field, spot.nameSize);
      if (!TakeEntry(rule, dates, {line + spot.dateAt, spot.dateSize},
                     {field + pathPart, spot.nameSize - pathPart}, counts_,
                     *buffer_.sink, records + used, accepted, afterRunDate,
                     store)) {
        continue;
      }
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
  // What the accept routine works from, copied where records are stored.
  struct AcceptRule {
    DayNumber cutoffDay;
    DayNumber todayNumber;
    bool anyExcludes;
    bool longNames;
    int thread;  // the scan thread, for the long names
    const ExcludeMatcher* excludes;
  };
  AcceptRule Rule() const {
    return {cutoffDay_, todayNumber_, anyExcludes_, longNames_, buffer_.thread,
            &excludes_};
  }

  // The accept routine of both ways: decides on the download entry with
  // the date field `dateField` and the file name `name` (its path cut
  // off), counts it, and stores the record of one taken at `record` with
  // `store`. Returns whether it is taken.
  template <typename Store>
  static bool TakeEntry(const AcceptRule& rule, RecentDate& dates,
                        std::string_view dateField, std::string_view name,
                        ScanCounts& counts, RecordSink& sink, char* record,
                        int64_t& accepted, int64_t& afterRunDate,
                        Store store) {
    const DayNumber day = dates.DayNumberOf(dateField);
    if (!AcceptEntry(day, name, rule.cutoffDay, rule.anyExcludes,
                     *rule.excludes, counts)) {
      return false;
    }
    ++accepted;
    afterRunDate += day > rule.todayNumber ? 1 : 0;
    if (rule.longNames && name.size() >= kRecordSize) {
      sink.NoteLongName(rule.thread, name);
    }
    store(name, record);
    return true;
  }

  DayNumber cutoffDay_;
  DayNumber todayNumber_;
  // Counts an entry whose "(D)" is not field 4, on line `line`.
  void NoteMarkElsewhere(int64_t line) {
    if (counts_.markElsewhere++ == 0) {
      counts_.firstMarkElsewhere = line;
    }
  }

  void NoteMarksOfBatch(const char* bytes, const DownloadSpot* spots,
                        size_t found, int64_t linesBefore) {
    for (size_t i = 0; i < found; ++i) {
      if (MarkInField4(bytes + spots[i].lineAt, spots[i])) {
        continue;
      }
      // The line's number, from the line ends before it, only for the
      // part's first such line.
      int64_t line = linesBefore + 1;
      if (counts_.markElsewhere == 0) {
        for (uint32_t at = 0; at < spots[i].lineAt; ++at) {
          const char c = bytes[at];
          line += c == '\n' || (c == '\r' && bytes[at + 1] != '\n') ? 1 : 0;
        }
      }
      NoteMarkElsewhere(line);
    }
  }

  bool longNames_;  // whether the sink sees the names that fill a record
  bool marks_;      // whether entries with "(D)" elsewhere are counted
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
    taker.TakeBatch(bytes.data(), spots, found, linesRead);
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
        if (reader.error != 0) {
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
      taker.Take(parts.dateField, parts.nameField, parts.markInField4,
                 linesRead);
    }
  }
}

}  // namespace

EntryDateText EntryDate(std::string_view field) {
  EntryDateText date;
  auto isDigit = [field](size_t i) {
    return i < field.size() && field[i] >= '0' && field[i] <= '9';
  };
  auto isSeparator = [field, &isDigit](size_t i) {
    return i < field.size() && !isDigit(i);
  };
  // "MM-DD-YY" or "MM/DD/YYYY", then the end or a blank and anything.
  if (!isDigit(0) || !isDigit(1) || !isSeparator(2) || !isDigit(3) ||
      !isDigit(4) || !isSeparator(5) || !isDigit(6) || !isDigit(7)) {
    return date;
  }
  const bool fourDigits = field.size() > 8 && !IsDateBlank(field[8]);
  if (fourDigits &&
      (!isDigit(8) || !isDigit(9) || (field.size() > 10 && !IsDateBlank(field[10])))) {
    return date;  // "01-03-27x", "01-03-202", "01-03-20277"
  }
  auto number = [field](size_t at) {
    return 10 * (field[at] - '0') + (field[at + 1] - '0');
  };
  const int month = number(0);
  const int day = number(3);
  // Two digits: 80 to 99 are 1980 to 1999, 00 to 79 2000 to 2079.
  const int year = fourDigits ? 100 * number(6) + number(8)
                              : number(6) + (number(6) >= 80 ? 1900 : 2000);
  if (!IsCalendarDay(year, month, day)) {
    return date;  // "13-01-27", "02-30-27", "02-29-27"
  }
  const char text[10] = {field[0],
                         field[1],
                         '-',
                         field[3],
                         field[4],
                         '-',
                         static_cast<char>('0' + year / 1000),
                         static_cast<char>('0' + year / 100 % 10),
                         static_cast<char>('0' + year / 10 % 10),
                         static_cast<char>('0' + year % 10)};
  std::memcpy(date.bytes, text, sizeof text);
  date.size = sizeof text;
  return date;
}

void MakeDownloadRecord(std::string_view name, char* record) {
  std::memset(record, ' ', kRecordSize);
  if (!name.empty()) {  // an empty name may have no bytes to point at
    std::memcpy(
        record, name.data(), std::min<size_t>(name.size(), kRecordSize));
  }
}

void ScanPart(const LogFile& file, const LogPart& part, DayNumber cutoffDay,
              DayNumber todayNumber, const ExcludeList& excludes,
              RecordSink& sink, int thread, MemoryLedger& decoderMemory,
              PartScan& scan) {
  LogPartReader source;
  if (!source.Start(file, part, &decoderMemory)) {
    scan.readError = source.ErrorNumber();
    scan.reason = source.Error();
    return;
  }
  RecordBuffer buffer;
  buffer.sink = &sink;
  buffer.thread = thread;
  DownloadTaker taker(cutoffDay, todayNumber, excludes, buffer, scan.counts);
  TakeDownloads(source.lines(), taker, scan.counts.linesRead);
  if (source.ErrorNumber() != 0) {
    scan.readError = source.ErrorNumber();
    scan.reason = source.Error();
    return;
  }
  FlushRecords(buffer);
  scan.sinkError = buffer.error;
}

}  // namespace vorlix
