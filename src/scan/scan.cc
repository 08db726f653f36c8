#include "scan/scan.h"

#include <algorithm>
#include <cstring>
#include <ctime>

#include "driver/end_run.h"
#include "scan/log_line.h"
#include "support/wrap16.h"

namespace vorlix {
namespace {

// Records wait here before they are written, a few thousand at a time.
constexpr size_t kRecordBufferSize = 12 * 5461;

void AppendTwoDigits(std::string& text, int value) {
  text.push_back(static_cast<char>('0' + value / 10 % 10));
  text.push_back(static_cast<char>('0' + value % 10));
}

bool IsExcluded(std::string_view name, const ExcludeList& excludes) {
  for (const std::string& excluded : excludes) {
    if (name == excluded) {
      return true;
    }
  }
  return false;
}

// Day numbers of log date fields, remembering the last one: a log holds its
// entries in the order of time, so that most lines repeat the date before.
class RecentDate {
 public:
  DayNumber DayNumberOf(std::string_view field) {
    if (!SameAsLast(field)) {
      dayNumber_ = DateToDayNumber(EntryDate(field).view());
      // A missing field has no bytes to copy; a long one is not kept.
      size_ = field.size() <= sizeof text_ ? field.size() : 0;
      if (size_ != 0) {
        std::memcpy(text_, field.data(), size_);
      }
    }
    return dayNumber_;
  }

 private:
  bool SameAsLast(std::string_view field) const {
    if (field.size() != size_ || size_ == 0) {
      return false;
    }
    // Dates are written with eight characters almost always; a compare of
    // a constant size is a single one of the machine.
    return size_ == 8 ? std::memcmp(text_, field.data(), 8) == 0
                      : std::memcmp(text_, field.data(), size_) == 0;
  }

  char text_[16] = {};
  size_t size_ = 0;
  DayNumber dayNumber_ = DateToDayNumber(EntryDate("").view());
};

// The work file while the scan fills it: records are gathered in a buffer
// and written in large pieces at the end of the file.
struct WorkFileWriter {
  FileHandle handle = kNoFile;
  std::string pending;
  bool failed = false;
};

void FlushRecords(WorkFileWriter& writer) {
  if (writer.pending.empty() || writer.failed) {
    return;
  }
  WriteBytes(writer.handle, writer.pending);
  writer.failed = LastFileError() != kFileOk;
  writer.pending.clear();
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
  writer.pending.reserve(kRecordBufferSize);

  // The log is read once, up to the size it has now: exactly the lines that
  // a count taken at this moment would give, whatever is appended meanwhile.
  const FileHandle log = OpenFileForReading(settings.downloadLogPath);
  if (log != kNoFile) {
    LineReader reader;
    StartLineReader(reader, log, FileSize(log));
    RecentDate dates;
    std::string_view line;
    char record[kRecordSize];
    while (ReadWholeLine(reader, line)) {
      const LogLineParts parts = ExamineLogLine(line);
      if (!parts.isDownload) {
        continue;
      }
      if (dates.DayNumberOf(parts.dateField) < cutoffDay) {
        continue;
      }
      const std::string_view name = parts.nameField;
      if (!settings.excludes.empty() &&
          IsExcluded(TrimSpacesAndNuls(name), settings.excludes)) {
        continue;
      }
      ++result.downloadCount;
      MakeDownloadRecord(name, record);
      writer.pending.append(record, kRecordSize);
      if (writer.pending.size() >= kRecordBufferSize) {
        FlushRecords(writer);
      }
    }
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
