/*
 * Turns each log input, a named file or standard input, into lines that several threads can read.
 * Opening an input takes its first bytes and tells its format from them; the opened files are then
 * cut into parts, the parts are put in taking order, and a LogPartReader is started on each part
 * to feed its LineReader. A part names its file by index, so the vector of files must keep its
 * order from the split onward.
 */
#include "scan/log_source.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "scan/parallel_scan.h"
#include "support/posix/posix.h"
#include "scan/log_files.h"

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
    // A named file ends with EIO and standard input with error number 0; the reason set below
    // names the format in both cases.
    Outcome outcome = EndWith(kLogReadFailedMessage,
                              ExitCannotRead,
                              file.path,
                              file.standardInput ? 0 : EIO);
    outcome.reason = std::string(FormatName(cut)) + ": cut short";
    return outcome;
  }
  // Tested after the cut-short case, so a truncated magic gets that message even in a build that
  // reads no compressed logs.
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
  file.fd = STDIN_FILENO;
  file.start.resize(kLongestMagic);
  const posix::Result<size_t> got =
      posix::ReadFully(file.fd, file.start.data(), kLongestMagic);
  if (!got.ok()) {
    return EndWith(kLogReadFailedMessage, ExitCannotRead, path, got.error);
  }
  // A short count means the input ended here. ReadStandardInput and the decoder's input limit both
  // rely on this flag to read no further.
  file.inputEnded = got.value < kLongestMagic;
  file.start.resize(got.value);
  return TellFormat(file);
}

Outcome OpenLogFile(const LogInput& input, LogFile& file) {
  file = LogFile();
  file.path = input.path;
  file.fd = input.file.get();
  const posix::Result<struct stat> status = posix::FileStatus(file.fd);
  char start[kLongestMagic];
  // Starts out holding the status error, so the one test below covers both a failed status and a
  // failed read.
  posix::Result<size_t> got{0, status.error};
  if (status.ok()) {
    file.size = static_cast<int64_t>(status.value.st_size);
    got = posix::ReadFullyAt(
        file.fd, start,
        static_cast<size_t>(std::min<int64_t>(file.size, kLongestMagic)), 0);
  }
  if (!got.ok()) {
    CloseLogFile(file);
    return EndWith(
        kLogReadFailedMessage, ExitCannotRead, input.path, got.error);
  }
  file.start.assign(start, got.value);
  return TellFormat(file);
}

void CloseLogFile(LogFile& file) {
  file.fd = -1;
}

std::vector<LogPart> SplitLogParts(const std::vector<LogFile>& files) {
  std::vector<LogPart> parts;
  for (size_t k = 0; k < files.size(); ++k) {
    const LogFile& file = files[k];
    // Plain standard input has size -1, so its part runs from 0 to -1; Start picks its reader by
    // the file's flag and never uses those bounds.
    if (file.standardInput || file.format != LogFormat::Plain) {
      parts.push_back({k, 0, file.size});
      continue;
    }
    const std::vector<int64_t> bounds =
        SplitLogIntoRanges(file.fd, file.size, ScanThreadCount(file.size));
    // Neighbouring bounds make one range: 0, 500, 1000 give 0-500 and 500-1000. Writing b + 1 on
    // the left keeps an empty vector from wrapping around.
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
  // Compressed 10, plain 50, plain 80 and compressed 30 bytes give the order 3, 0, 2, 1. Equal
  // sizes stay in file order.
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
  startError_ = 0;
  // Copied because the reader sets its own flag later, while the LogFile is const.
  inputEnded_ = file.inputEnded;
  if (file.format != LogFormat::Plain) {
    // A file is read from its start whatever its position; standard input
    // hands its first bytes over with the call.
    std::string_view already;
    if (file.standardInput) {
      already = file.start;
    }
    if (!file.standardInput) {
      // This moves the position of the shared descriptor, so a compressed file must not have two
      // readers at once.
      startError_ = posix::Seek(file.fd, 0, SEEK_SET).error;
      if (startError_ != 0) {
        return false;
      }
    }
    // Standard input that has already ended gets limit 0, leaving only the bytes handed over; a
    // file stops at its size when opened, whatever is appended later.
    const int64_t inputLimit =
        file.standardInput ? (file.inputEnded ? 0 : INT64_MAX) : file.size;
    if (!decompressor_.Start(
            file.format, file.fd, already, inputLimit, decoderMemory)) {
      startError_ = decompressor_.ErrorNumber();
      return false;
    }
    // The callback receives this object's address, so the reader must not be moved while its lines
    // are read.
    StartLineReaderFrom(lines_, &LogPartReader::ReadDecompressed, this);
    return true;
  }
  if (file.standardInput) {
    StartLineReaderFrom(lines_, &LogPartReader::ReadStandardInput, this);
    return true;
  }
  StartLineReaderAt(lines_, file.fd, part.begin, part.end - part.begin);
  return true;
}

posix::Result<size_t> LogPartReader::ReadDecompressed(void* self,
                                                      char* buffer,
                                                      size_t size) {
  Decompressor& decompressor = static_cast<LogPartReader*>(self)->decompressor_;
  const int64_t got = decompressor.Read(buffer, size);
  // Tested before the cast, which would turn a negative result into a huge count.
  if (got < 0) {
    return {0, decompressor.ErrorNumber()};
  }
  return {static_cast<size_t>(got), 0};
}

posix::Result<size_t> LogPartReader::ReadStandardInput(void* self,
                                                       char* buffer,
                                                       size_t size) {
  LogPartReader& reader = *static_cast<LogPartReader*>(self);
  const std::string& start = reader.file_->start;
  // With 6 kept bytes and a buffer of 4, the calls return 4, then 2, and only then read the
  // descriptor. A short count here does not mean the end.
  if (reader.startAt_ < start.size()) {
    const size_t count = std::min(size, start.size() - reader.startAt_);
    std::copy_n(start.data() + reader.startAt_, count, buffer);
    reader.startAt_ += count;
    return {count, 0};
  }
  if (reader.inputEnded_) {
    return {0, 0};
  }
  // Fewer bytes than asked mean the end, which a terminal gives once for
  // each Ctrl-D: no read may follow it.
  const posix::Result<size_t> got =
      posix::ReadFully(reader.file_->fd, buffer, size);
  // Input that exactly fills the buffer leaves this false; the next call then reads 0 bytes and
  // sets it.
  reader.inputEnded_ = got.value < size;
  return got;
}

}  // namespace vorlix
