// Compressed download logs: the formats told by a file's first bytes, and
// the decompressed bytes of such a file read a block at a time through the
// format's library (zlib, libbz2, liblzma, libzstd). A build without the
// libraries tells every compressed file apart all the same, and refuses to
// read it.
#ifndef VORLIX_SUPPORT_COMPRESS_DECOMPRESS_H_
#define VORLIX_SUPPORT_COMPRESS_DECOMPRESS_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace vorlix {

class MemoryLedger;

// The formats a log file may have.
enum class LogFormat : uint8_t { Plain, Gzip, Bzip2, Xz, Zstd };

// The most leading bytes that FormatOfStart looks at.
inline constexpr size_t kLongestMagic = 6;

// Returns the format whose magic bytes begin `start`: 1F 8B is gzip, "BZh"
// and a digit 1 to 9 bzip2, FD "7zXZ" 00 xz, 28 B5 2F FD zstd, and so is
// a skippable frame's 5n 2A 4D 18 (n any hexadecimal digit), which pzstd
// writes first; anything else, a short or empty start included, is plain.
LogFormat FormatOfStart(std::string_view start);

// Returns the format of FormatOfStart whose magic `start` begins without
// holding all of it ("\xFD" "7zX" of xz, "B" of bzip2), or Plain, also for
// the empty text. A whole file that short is that format cut short.
LogFormat FormatCutInItsMagic(std::string_view start);

// Returns the format's name in words: "plain", "gzip", "bzip2", "xz",
// "zstd".
std::string_view FormatName(LogFormat format);

// Returns whether this build reads compressed files at all.
bool CompressedLogsSupported();

// The reason given for a compressed file in a build that cannot read one.
inline constexpr std::string_view kNoCompressionReason =
    "compressed logs not supported in this build";

// The largest window a stream may ask for: liblzma's memory limit for an
// xz stream (xz -7 needs 17 MiB) and the largest zstd window, so that the
// threads that decompress stay within the run's memory bound.
inline constexpr uint64_t kMostDecoderMemory = uint64_t{24} << 20;

// The decompressed bytes of one compressed file, read from a descriptor.
class Decompressor {
 public:
  Decompressor();
  ~Decompressor();
  Decompressor(const Decompressor&) = delete;
  Decompressor& operator=(const Decompressor&) = delete;

  // Starts decoding `format` (not Plain): first the bytes of `already`,
  // which were read to tell the format, then those of `fd` from its file
  // position, at most `inputLimit` of them (the file's size at the start,
  // say). Returns false, with Error() and ErrorNumber() (EIO) telling why,
  // when the library cannot start or the build has none. With a `ledger`,
  // each stream holds the memory that its first bytes declare
  // (StreamDecoderMemory) from the ledger before its decoder takes any,
  // waiting for the other decoders that share it, and gives it back at
  // the end of the data or at a failure.
  bool Start(LogFormat format, int fd, std::string_view already,
             int64_t inputLimit, MemoryLedger* ledger = nullptr);

  // Reads up to `size` (at least 1) decompressed bytes into `buffer`.
  // Returns their count, 0 at the end of the data, or -1 when the data is
  // corrupt or cut short or `fd` cannot be read: Error() tells why in the
  // library's words and ErrorNumber() is EIO (or the failed read's own).
  // Several concatenated streams are read as one, as the format's own
  // tools read them: zstd's skippable frames give no bytes, and zero bytes
  // behind the last gzip member are padding. A stream that needs more
  // memory than kMostDecoderMemory says how much and how to recompress it
  // ("xz: needs 65 MiB to decode, ...; recompress it with xz -7 or lower").
  int64_t Read(char* buffer, size_t size);

  // Returns the reason of the last failure, empty when none.
  const std::string& Error() const { return error_; }
  // Returns the error number of the last failure, 0 when none.
  int ErrorNumber() const { return errorNumber_; }

 private:
  struct State;
  std::unique_ptr<State> state_;
  std::string error_;
  int errorNumber_ = 0;
};

}  // namespace vorlix

#endif  // VORLIX_SUPPORT_COMPRESS_DECOMPRESS_H_
