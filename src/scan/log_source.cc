#include "scan/log_source.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "scan/parallel_scan.h"
#include "support/file_services.h"

namespace vorlix {
namespace {

// Returns the outcome for a file of the log that is no regular file.
Outcome NotRegular(const std::string& path, bool folder) {
  Outcome outcome =
      EndWith(kLogReadFailedMessage, ExitCannotRead, path, folder ? EISDIR : 0);
  if (!folder) {
    outcome.reason = kNotRegularReason;
  }
  return outcome;
}

}  // namespace

Outcome OpenLogFile(const std::string& path, bool standardInput,
                    LogFile& file) {
  file = LogFile();
  file.path = path;
  if (standardInput) {
    // Standard input may be a pipe: its first bytes are read once, to tell
    // the format, and handed out again before the rest.
    file.standardInput = true;
    file.handle = STDIN_FILENO;
    file.start.resize(kLongestMagic);
    const int64_t got = ReadBytes(
        file.handle, file.start.data(), static_cast<int64_t>(kLongestMagic));
    if (got < 0) {
      return EndWith(
          kLogReadFailedMessage, ExitCannotRead, path, LastSystemError());
    }
    // ReadBytes reads until the bytes came or the data ended: fewer mean
    // the end, which a terminal gives once for each Ctrl-D, and no read
    // may follow it.
    file.inputEnded = got < static_cast<int64_t>(kLongestMagic);
    file.start.resize(static_cast<size_t>(got));
  } else {
    // Only a regular file is opened, so that a FIFO or a device given as
    // the log cannot hold the run.
    struct stat info;
    if (stat(path.c_str(), &info) != 0) {
      return EndWith(kLogReadFailedMessage, ExitCannotRead, path, errno);
    }
    if (!S_ISREG(info.st_mode)) {
      return NotRegular(path, S_ISDIR(info.st_mode));
    }
    bool notRegular = false;
    file.handle = OpenRegularFileForReading(path, notRegular);
    if (file.handle == kNoFile) {
      if (notRegular) {
        return NotRegular(path, false);  // replaced meanwhile
      }
      return EndWith(
          kLogReadFailedMessage, ExitCannotRead, path, LastSystemError());
    }
    file.size = FileSize(file.handle);
    char start[kLongestMagic];
    const int64_t got = ReadBytesAt(
        file.handle, 0, start, std::min<int64_t>(file.size, kLongestMagic));
    if (file.size < 0 || got < 0) {
      const int err = LastSystemError();
      CloseLogFile(file);
      return EndWith(kLogReadFailedMessage, ExitCannotRead, path, err);
    }
    file.start.assign(start, static_cast<size_t>(got));
  }
  file.format = FormatOfStart(file.start);
  // Fewer bytes than the longest magic are the whole file or stream.
  const LogFormat cut = file.start.size() < kLongestMagic
                            ? FormatCutInItsMagic(file.start)
                            : LogFormat::Plain;
  if (cut != LogFormat::Plain) {
    CloseLogFile(file);
    Outcome outcome = EndWith(kLogReadFailedMessage,
                              ExitCannotRead,
                              path,
                              file.standardInput ? 0 : EIO);
    outcome.reason = std::string(FormatName(cut)) + ": cut short";
    return outcome;
  }
  if (file.format != LogFormat::Plain && !CompressedLogsSupported()) {
    CloseLogFile(file);
    Outcome outcome = EndWith(kLogReadFailedMessage, ExitCannotRead, path);
    outcome.reason = kNoCompressionReason;
    return outcome;
  }
  return GoOn();
}

void CloseLogFile(LogFile& file) {
  if (!file.standardInput && file.handle != kNoFile) {
    CloseFile(file.handle);
  }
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

bool LogPartReader::Start(const LogFile& file, const LogPart& part,
                          MemoryLedger* decoderMemory) {
  file_ = &file;
  startAt_ = 0;
  inputEnded_ = file.inputEnded;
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
    const int64_t inputLimit =
        file.standardInput ? (file.inputEnded ? 0 : INT64_MAX) : file.size;
    if (!decompressor_.Start(
            file.format, file.handle, already, inputLimit, decoderMemory)) {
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
  if (reader.inputEnded_) {
    return 0;
  }
  const int64_t got =
      ReadBytes(reader.file_->handle, buffer, static_cast<int64_t>(size));
  if (got < 0) {
    errno = LastSystemError();
  }
  // Fewer bytes than asked for: ReadBytes saw the end of the data.
  reader.inputEnded_ = got < static_cast<int64_t>(size);
  return got;
}

}  // namespace vorlix
