// The sources of the download log's bytes: each file of the log opened and
// vetted once and told apart by its first bytes (plain, or compressed), and
// the parts that threads read at the same time: the ranges of a large
// plain file, all read through its one descriptor at offsets; a whole
// compressed file, decompressed while read; standard input.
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

// One file of the log, open for reading through a descriptor that the
// plan of the run opened and holds.
struct LogFile {
  std::string path;  // as line 3 or its pattern gives it
  int fd = -1;
  LogFormat format = LogFormat::Plain;
  int64_t size = -1;  // a regular file's size at the start; -1 for input
  std::string start;  // the first bytes of standard input, read to tell
                      // its format and handed out again first
  bool standardInput = false;
  // Standard input gave the end of its data while its first bytes were
  // read: a terminal's Ctrl-D, after which nothing more is read.
  bool inputEnded = false;
};

// Starts reading the log's file `input`, which stays open while `file` is
// read, and tells its format. A file is read up to the size it has now.
// Returns GoOn(), or the outcome that ends the run with exit code 5 naming
// its path: one that cannot be read, a file shorter than a compressed
// format's magic that begins it ("xz: cut short"), or a compressed file in
// a build that cannot read one.
Outcome OpenLogFile(const LogInput& input, LogFile& file);

// Starts reading standard input as the log, named `path`, and tells its
// format from its first bytes. Returns GoOn() or the outcome of exit code 5.
Outcome OpenStandardInput(const std::string& path, LogFile& file);

// Lets the file go; its descriptor stays open for its owner.
void CloseLogFile(LogFile& file);

// A piece of the log that one thread reads: bytes `begin` to `end` of a
// plain regular file, or the whole of any other file.
struct LogPart {
  size_t file = 0;  // its index in the files of the log
  int64_t begin = 0;
  int64_t end = 0;
};

// Returns the parts of `files`, in their order: a plain file split into as
// many ranges as ScanThreadCount gives for its size, each starting just
// behind a line end, and every other file whole.
std::vector<LogPart> SplitLogParts(const std::vector<LogFile>& files);

// Returns the indices of `parts` in the order that threads take them up:
// parts that are decompressed first, then the plain ranges, the largest
// first in each, so that the longest work starts first and the short
// ranges fill in behind it.
std::vector<size_t> PartsInTakingOrder(const std::vector<LogPart>& parts,
                                       const std::vector<LogFile>& files);

// Reads the lines of one part of the log.
class LogPartReader {
 public:
  // Starts reading `part` of `file`, which must outlive the reader; a
  // compressed file's decoder takes its memory from `decoderMemory`, as
  // Decompressor::Start does. Returns false, with ErrorNumber() and
  // Error() telling why, when it cannot.
  bool Start(const LogFile& file, const LogPart& part,
             MemoryLedger* decoderMemory = nullptr);

  // The reader of the part's lines, once Start returned true.
  LineReader& lines() { return lines_; }

  // Returns the decompressor's reason for a failed start or read, or empty
  // when no decompressor failed.
  const std::string& Error() const { return decompressor_.Error(); }

  // Returns the error number of a failed Start, or of the failed read that
  // ended the lines (a decompressor's own: EIO for damaged data); 0 when
  // none failed.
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
