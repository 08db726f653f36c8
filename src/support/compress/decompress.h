// Compressed logs: each format told by its magic and decoded by its library;
// a build without the libraries tells them apart all the same, and refuses to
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

enum class LogFormat : uint8_t { Plain, Gzip, Bzip2, Xz, Zstd };

// xz's magic: FD "7zXZ" 00.
inline constexpr std::string_view kXzMagic("\xFD" "7zXZ\0", 6);

// The most leading bytes that FormatOfStart looks at.
inline constexpr size_t kLongestMagic = 6;

// Returns gzip for 1F 8B, bzip2 "BZh" 1-9, xz FD "7zXZ" 00, zstd 28 B5 2F FD
// or a skippable frame's 5n 2A 4D 18, at the front of `start`; else Plain.
LogFormat FormatOfStart(std::string_view start);

// Returns the format whose magic `start` begins but lacks ("BZ"), else Plain.
LogFormat FormatCutInItsMagic(std::string_view start);

// Returns "plain", "gzip", "bzip2", "xz" or "zstd".
std::string_view FormatName(LogFormat format);

// Returns whether this build reads compressed files at all.
bool CompressedLogsSupported();

inline constexpr std::string_view kNoCompressionReason =
    "compressed logs not supported in this build";

// The most one stream's decoder may take; xz -7 needs 17 MiB.
inline constexpr uint64_t kMostDecoderMemory = uint64_t{24} << 20;

// The decompressed bytes of one compressed file, read from a descriptor.
class Decompressor {
 public:
  Decompressor();
  ~Decompressor();
  Decompressor(const Decompressor&) = delete;
  Decompressor& operator=(const Decompressor&) = delete;

  // Starts decoding `format` (not Plain): `already`, then at most `inputLimit`
  // bytes of `fd` from its position; false with EIO if it cannot. A `ledger`
  // lends each stream its StreamDecoderMemory before it decodes, waiting.
  bool Start(LogFormat format, int fd, std::string_view already,
             int64_t inputLimit, MemoryLedger* ledger = nullptr);

  // Reads up to `size` (>= 1) bytes, joined streams as one: their count, 0 at
  // the end, or -1 (EIO or the read's) when the data is corrupt, cut short or
  // unreadable, or a stream needs over kMostDecoderMemory (Error(): how much).
  int64_t Read(char* buffer, size_t size);

  // The last failure's reason and error number; "" and 0 when none.
  const std::string& Error() const { return error_; }
  int ErrorNumber() const { return errorNumber_; }

 private:
  struct State;
  // Records `reason` after the format's name and frees the decoder; -1.
  int64_t Fail(std::string_view reason, int errorNumber);
  std::unique_ptr<State> state_;
  std::string error_;
  int errorNumber_ = 0;
};

}  // namespace vorlix

#endif  // VORLIX_SUPPORT_COMPRESS_DECOMPRESS_H_
