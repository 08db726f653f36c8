// The sources of the log's bytes: each file told plain or compressed by its
// first bytes, and the parts threads read at once: a large plain file's ranges
// (at offsets of its one descriptor), a compressed file whole, standard input.
#ifndef VORLIX_SCAN_LOG_SOURCE_H_
#define VORLIX_SCAN_LOG_SOURCE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "scan/log_files.h"
#include "settings/outcome.h"
#include "support/compress/decompress.h"
#include "support/text/line_reader.h"

namespace vorlix {

// One file of the log, read through a descriptor that the run's plan holds.
struct LogFile {
  std::string path;  // as line 3 or its pattern gives it
  int fd = -1;
  LogFormat format = LogFormat::Plain;
  int64_t size = -1;  // a regular file's size at the start; -1 for input
  std::string start;  // the first bytes of standard input, read to tell
                      // its format and handed out again first
  bool standardInput = false;
  // Standard input ended while its first bytes were read (a terminal's Ctrl-D).
  bool inputEnded = false;
};

// Starts reading `input` (kept open) up to its size now, telling its format.
// Returns GoOn(), or exit 5 naming its path: unreadable, shorter than its
// format's magic ("xz: cut short"), or compressed in a build that reads none.
Outcome OpenLogFile(const LogInput& input, LogFile& file);

// Starts reading standard input as the log, named `path`, and tells its
// format from its first bytes. Returns GoOn() or the outcome of exit code 5.
Outcome OpenStandardInput(const std::string& path, LogFile& file);

// Lets the file go; its descriptor stays open for its owner.
void CloseLogFile(LogFile& file);

// What one thread reads: bytes `begin` to `end` of a plain file, else all.
struct LogPart {
  size_t file = 0;  // its index in the files of the log
  int64_t begin = 0;
  int64_t end = 0;
};

// Returns the parts of `files` in order: a plain file in ScanThreadCount's
// ranges, each starting behind a line end; any other file whole.
std::vector<LogPart> SplitLogParts(const std::vector<LogFile>& files);

// Returns the indices of `parts` in the order threads take them: compressed
// parts, then plain ranges, the largest first in each.
std::vector<size_t> PartsInTakingOrder(const std::vector<LogPart>& parts,
                                       const std::vector<LogFile>& files);

// Reads the lines of one part of the log.
class LogPartReader {
 public:
  // Starts reading `part` of `file`, which must outlive the reader, a decoder
  // taking memory from `decoderMemory` as in Decompressor::Start. Returns
  // false, ErrorNumber() and Error() telling why, when it cannot.
  bool Start(const LogFile& file, const LogPart& part,
             MemoryLedger* decoderMemory = nullptr);

  // The reader of the part's lines, once Start returned true.
  LineReader& lines() { return lines_; }

  // Returns the decompressor's reason for a failed start or read, or "".
  const std::string& Error() const { return decompressor_.Error(); }

  // Returns the error number of a failed Start or of the read that ended the
  // lines (EIO for damaged compressed data), or 0.
  int ErrorNumber() const {
    return startError_ != 0 ? startError_ : lines_.error;
  }

 private:
  static posix::Result<size_t> ReadDecompressed(void* self, char* buffer,
                                                size_t size);
  static posix::Result<size_t> ReadStandardInput(void* self, char* buffer,
                                                 size_t size);

  LineReader lines_;
  Decompressor decompressor_;
  const LogFile* file_ = nullptr;
  size_t startAt_ = 0;  // bytes of file_->start handed out
  int startError_ = 0;  // the error number of a failed Start
  // Standard input gave the end of its data: nothing more is read.
  bool inputEnded_ = false;
};

}  // namespace vorlix

#endif  // VORLIX_SCAN_LOG_SOURCE_H_
