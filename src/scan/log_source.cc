#include "scan/log_source.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "scan/parallel_scan.h"
#include "support/file_services.h"

namespace vorlix {
namespace {

// Tells the format of `file` from its first bytes.
Outcome TellFormat(LogFile& file) {
  file.format = FormatOfStart(file.start);
  if (file.format != LogFormat::Plain && !CompressedLogsSupported()) {
    CloseLogFile(file);
    Outcome outcome = EndWith(kLogReadFailedMessage, ExitCannotRead, file.path);
    outcome.reason = kNoCompressionReason;
    return outcome;
  }
  return GoOn();
}

}  // namespace

Outcome OpenStandardInput(const std::string& path, LogFile& file) {
  file = LogFile();
  file.path = path;
  // Standard input may be a pipe: its first bytes are read once, to tell
  // the format, and handed out again before the rest.
  file.standardInput = true;
  file.handle = STDIN_FILENO;
  file.start.resize(kLongestMagic);
  size_t got = 0;
  while (got < kLongestMagic) {
    const int64_t more = ReadBytes(file.handle,
                                   file.start.data() + got,
                                   static_cast<int64_t>(kLongestMagic - got));
    if (more < 0) {
      return EndWith(
          kLogReadFailedMessage, ExitCannotRead, path, LastSystemError());
    }
    if (more == 0) {
      break;
    }
    got += static_cast<size_t>(more);
  }
  file.start.resize(got);
  return TellFormat(file);
}

Outcome OpenLogFile(const LogInput& input, LogFile& file) {
  file = LogFile();
  file.path = input.path;
  file.handle = static_cast<FileHandle>(input.file.get());
  file.size = FileSize(file.handle);
  char start[kLongestMagic];
  const int64_t got =
      file.size < 0 ? -1
                    : ReadBytesAt(file.handle,
                                  0,
                                  start,
                                  std::min<int64_t>(file.size, kLongestMagic));
  if (got < 0) {
    const int err = LastSystemError();
    CloseLogFile(file);
    return EndWith(kLogReadFailedMessage, ExitCannotRead, input.path, err);
  }
  file.start.assign(start, static_cast<size_t>(got));
  return TellFormat(file);
}

void CloseLogFile(LogFile& file) {
  file.handle = kNoFile;
}

std::vector<LogPart> SplitLogParts(const std::vector<LogFile>& files) {
  std::vector<LogPart> parts;
  for (size_t k = 0; k < files.size(); ++k) {
    const LogFile& file = files[k];
    if (file.standardInput || file.format != LogFormat::Plain) {
      parts.push_back({k, 0, file.size});
      continue;
    }
    const std::vector<int64_t> bounds =
        SplitLogIntoRanges(file.handle, file.size, ScanThreadCount(file.size));
    for (size_t b = 0; b + 1 < bounds.size(); ++b) {
      parts.push_back({k, bounds[b], bounds[b + 1]});
    }
  }
  return parts;
}

std::vector<size_t> PartsInTakingOrder(const std::vector<LogPart>& parts,
                                       const std::vector<LogFile>& files) {
  std::vector<size_t> order(parts.size());
  for (size_t k = 0; k < order.size(); ++k) {
    order[k] = k;
  }
  auto decoded = [&](size_t k) {
    return files[parts[k].file].format != LogFormat::Plain;
  };
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    if (decoded(a) != decoded(b)) {
      return decoded(a);
    }
    return parts[a].end - parts[a].begin > parts[b].end - parts[b].begin;
  });
  return order;
}

bool LogPartReader::Start(const LogFile& file, const LogPart& part) {
  file_ = &file;
  startAt_ = 0;
  if (file.format != LogFormat::Plain) {
    // A file is read from its start whatever its position; standard input
    // hands its first bytes over with the call.
    std::string_view already;
    if (file.standardInput) {
      already = file.start;
    }
    if (!file.standardInput && lseek(file.handle, 0, SEEK_SET) != 0) {
      return false;
    }
    if (!decompressor_.Start(file.format,
                             file.handle,
                             already,
                             file.standardInput ? INT64_MAX : file.size)) {
      return false;
    }
    StartLineReaderFrom(lines_, &LogPartReader::ReadDecompressed, this);
    return true;
  }
  if (file.standardInput) {
    StartLineReaderFrom(lines_, &LogPartReader::ReadStandardInput, this);
    return true;
  }
  StartLineReaderAt(lines_, file.handle, part.begin, part.end - part.begin);
  return true;
}

int64_t LogPartReader::ReadDecompressed(void* self, char* buffer, size_t size) {
  return static_cast<LogPartReader*>(self)->decompressor_.Read(buffer, size);
}

int64_t LogPartReader::ReadStandardInput(void* self, char* buffer,
                                         size_t size) {
  LogPartReader& reader = *static_cast<LogPartReader*>(self);
  const std::string& start = reader.file_->start;
  if (reader.startAt_ < start.size()) {
    const size_t count = std::min(size, start.size() - reader.startAt_);
    std::copy_n(start.data() + reader.startAt_, count, buffer);
    reader.startAt_ += count;
    return static_cast<int64_t>(count);
  }
  const int64_t got =
      ReadBytes(reader.file_->handle, buffer, static_cast<int64_t>(size));
  if (got < 0) {
    errno = LastSystemError();
  }
  return got;
}

}  // namespace vorlix
