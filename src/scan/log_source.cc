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
  // Fewer bytes than the longest magic are the whole file or stream.
  const LogFormat cut = file.start.size() < kLongestMagic
                            ? FormatCutInItsMagic(file.start)
                            : LogFormat::Plain;
  if (cut != LogFormat::Plain) {
    CloseLogFile(file);
    Outcome outcome = EndWith(kLogReadFailedMessage,
                              ExitCannotRead,
                              file.path,
                              file.standardInput ? 0 : EIO);
    outcome.reason = std::string(FormatName(cut)) + ": cut short";
    return outcome;
  }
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
  const int64_t got = ReadBytes(
      file.handle, file.start.data(), static_cast<int64_t>(kLongestMagic));
  if (got < 0) {
    return EndWith(
        kLogReadFailedMessage, ExitCannotRead, path, LastSystemError());
  }
  // ReadBytes reads until the bytes came or the data ended: fewer mean the
  // end, which a terminal gives once for each Ctrl-D, and no read may
  // follow it.
  file.inputEnded = got < static_cast<int64_t>(kLongestMagic);
  file.start.resize(static_cast<size_t>(got));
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
