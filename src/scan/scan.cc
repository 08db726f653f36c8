#include "scan/scan.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstring>
#include <ctime>

#include "driver/end_run.h"
#include "scan/log_line.h"
#include "scan/short_lines.h"
#include "support/wrap16.h"

namespace vorlix {
namespace {

// Records wait here before they are written, 16,384 at a time: a whole
// number of 4 KB pages, so that no write leaves a page of the work file
// part filled for the next to finish.
constexpr size_t kRecordBufferSize = 12 * 4096 * 4;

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

  // Returns whether `name`, without its leading and trailing spaces and
  // NULs, is one of the excluded names.
  bool Matches(std::string_view name) const {
    if (!name.empty()) {
      const size_t pair = Pair(name.front(), name.back());
      if ((filter_[pair / 64] >> (pair % 64) & 1) == 0) {
        return false;
      }
    }
    const std::string_view trimmed = TrimSpacesAndNuls(name);
    for (const std::string& excluded : excludes_) {
      if (trimmed == excluded) {
        return true;
      }
    }
    return false;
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

// The work file while the scan fills it: records are gathered in a buffer
// and written in large pieces at the end of the file.
struct WorkFileWriter {
  FileHandle handle = kNoFile;
  // kRecordBufferSize bytes of records, then room for one 16-byte store.
  std::string pending = std::string(kRecordBufferSize + 16, ' ');
  size_t used = 0;
  bool failed = false;
};

void FlushRecords(WorkFileWriter& writer) {
  if (writer.used == 0 || writer.failed) {
    return;
  }
  WriteBytes(writer.handle, std::string_view(writer.pending.data(), writer.used));
  writer.failed = LastFileError() != kFileOk;
  writer.used = 0;
}

// Stores the record of the `size` bytes of name at `name` as 16 bytes at
// `out`: the 12 of the record, then 4 spaces that the next record
// overwrites. Reads 16 bytes at `name` whatever `size` is.
inline void StoreRecord(const char* name, size_t size, char* out) {
  // Row k keeps the first k bytes of 16.
  alignas(16) static constexpr unsigned char kKeep[kRecordSize + 1][16] = {
      {},
      {255},
      {255, 255},
      {255, 255, 255},
      {255, 255, 255, 255},
      {255, 255, 255, 255, 255},
      {255, 255, 255, 255, 255, 255},
      {255, 255, 255, 255, 255, 255, 255},
      {255, 255, 255, 255, 255, 255, 255, 255},
      {255, 255, 255, 255, 255, 255, 255, 255, 255},
      {255, 255, 255, 255, 255, 255, 255, 255, 255, 255},
      {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255},
      {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255},
  };
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(name));
  const __m128i keep = _mm_load_si128(reinterpret_cast<const __m128i*>(
      kKeep[size < kRecordSize ? size : kRecordSize]));
  const __m128i record = _mm_or_si128(_mm_and_si128(keep, bytes),
                                      _mm_andnot_si128(keep, _mm_set1_epi8(' ')));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), record);
}

// Decides on each download entry of the log and writes the record of each
// one accepted.
class DownloadTaker {
 public:
  DownloadTaker(DayNumber cutoffDay, const ExcludeList& excludes,
                WorkFileWriter& writer)
      : cutoffDay_(cutoffDay),
        excludes_(excludes),
        anyExcludes_(!excludes.empty()),
        writer_(writer) {}

  // Takes the entry with these fields, wherever they lie.
  void Take(std::string_view dateField, std::string_view name) {
    if (dates_.DayNumberOf(dateField) < cutoffDay_) {
      return;
    }
    if (anyExcludes_ && excludes_.Matches(name)) {
      return;
    }
    ++count_;
    MakeDownloadRecord(name, writer_.pending.data() + writer_.used);
    writer_.used += kRecordSize;
    if (writer_.used >= kRecordBufferSize) {
      FlushRecords(writer_);
    }
  }

  // Takes the `found` download entries at `spots` of the lines at `bytes`,
  // which lie in a line reader's buffer.
  void TakeBatch(const char* bytes, const DownloadSpot* spots, size_t found) {
    // Records are stored through a char pointer, which may alias any
    // member: the loop works on local copies, written back at the end.
    RecentDate dates = dates_;
    const DayNumber cutoffDay = cutoffDay_;
    const bool anyExcludes = anyExcludes_;
    char* const records = writer_.pending.data();
    size_t used = writer_.used;
    int64_t accepted = count_;
    for (size_t i = 0; i < found; ++i) {
      const DownloadSpot spot = spots[i];
      const char* const line = bytes + spot.lineAt;
      if (dates.DayNumberOf({line + spot.dateAt, spot.dateSize}) < cutoffDay) {
        continue;
      }
      const std::string_view name(line + spot.nameAt, spot.nameSize);
      if (anyExcludes && excludes_.Matches(name)) {
        continue;
      }
      ++accepted;
      StoreRecord(name.data(), name.size(), records + used);
      used += kRecordSize;
      if (used >= kRecordBufferSize) {
        writer_.used = used;
        FlushRecords(writer_);
        used = 0;
      }
    }
    dates_ = dates;
    writer_.used = used;
    count_ = accepted;
  }

  int64_t count() const { return count_; }

 private:
  DayNumber cutoffDay_;
  ExcludeMatcher excludes_;
  bool anyExcludes_;
  WorkFileWriter& writer_;
  RecentDate dates_;
  int64_t count_ = 0;
};

// Lines examined at one go by the fast way.
constexpr size_t kSpotBatch = 1024;

// Reads the whole log through `reader`, handing every download entry to
// `taker`: short lines go the fast way, a batch at a time, and any other
// line is read whole and examined alone.
void TakeDownloads(LineReader& reader, DownloadTaker& taker) {
  DownloadSpot spots[kSpotBatch];
  std::string_view line;
  while (true) {
    const std::string_view bytes = BufferedBytes(reader);
    size_t found = 0;
    const size_t taken =
        bytes.empty() ? 0
                      : ExamineShortLines(bytes.data(), bytes.size(), spots,
                                          kSpotBatch, found);
    taker.TakeBatch(bytes.data(), spots, found);
    if (taken != 0) {
      TakeBufferedBytes(reader, taken);
      continue;
    }
    if (!ReadWholeLine(reader, line)) {
      return;
    }
    const LogLineParts parts = ExamineLogLine(line);
    if (parts.isDownload) {
      taker.Take(parts.dateField, parts.nameField);
    }
  }
}

// Ends the run when the work file cannot be made or written, removing it
// when it was made: `work` is its handle, or kNoFile.
[[noreturn]] void AbandonWorkFile(const RunSettings& settings,
                                  FileHandle work, Screen& screen) {
  if (work != kNoFile) {
    CloseFile(work);
    DeleteFile(settings.workFileName);
  }
  EndRun(screen, kTempWriteFailedMessage, ExitWriteFailed);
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
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) {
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
  append(field.substr(0, 2));
  append("-");
  if (field.size() >= 4) {
    append(field.substr(3, 2));
  }
  append("-");
  append(field.size() >= 2 ? field.substr(field.size() - 2) : field);
  return date;
}

void MakeDownloadRecord(std::string_view name, char* record) {
  std::memset(record, ' ', kRecordSize);
  if (!name.empty()) {  // an empty name may have no bytes to point at
    std::memcpy(record, name.data(), std::min<size_t>(name.size(), kRecordSize));
  }
}

ScanResult ScanDownloadLog(const RunSettings& settings, CalendarDate today,
                           Screen& screen) {
  ScanResult result;
  result.runDate = FormatRunDate(today);
  const DayNumber todayNumber = DateToDayNumber(result.runDate);
  const int16_t searchMonths = ParseMonths(settings.monthsText);
  result.periodDays = Wrap16(30 * static_cast<int32_t>(searchMonths));
  const DayNumber cutoffDay = Wrap16(todayNumber - result.periodDays);

  // Another run with the same work file waits here until this one has
  // read its records back.
  WorkFileWriter writer;
  writer.handle = CreateLockedEmptyFile(settings.workFileName);
  if (writer.handle == kNoFile) {
    AbandonWorkFile(settings, kNoFile, screen);
  }

  // The log is read once, up to the size it has now: exactly the lines that
  // a count taken at this moment would give, whatever is appended meanwhile.
  const FileHandle log = OpenFileForReading(settings.downloadLogPath);
  if (log != kNoFile) {
    LineReader reader;
    StartLineReader(reader, log, FileSize(log));
    DownloadTaker taker(cutoffDay, settings.excludes, writer);
    TakeDownloads(reader, taker);
    result.downloadCount = taker.count();
    CloseFile(log);
  }
  FlushRecords(writer);
  if (writer.failed) {
    AbandonWorkFile(settings, writer.handle, screen);
  }
  if (result.downloadCount == 0) {
    CloseFile(writer.handle);
    DeleteFile(settings.workFileName);
    EndRun(screen, kNoFilesFoundMessage, ExitNoFilesFound);
  }
  result.workFile = writer.handle;
  return result;
}

}  // namespace vorlix
