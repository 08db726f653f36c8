// A stream's decoder memory, told from its first bytes or, where they do not
// tell, the most that the decoder may take. Built only with the libraries.
#ifndef VORLIX_SUPPORT_COMPRESS_DECODER_MEMORY_H_
#define VORLIX_SUPPORT_COMPRESS_DECODER_MEMORY_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "support/compress/decompress.h"

namespace vorlix {

// The most bytes StreamDecoderMemory reads: xz's header and longest block's.
inline constexpr size_t kLongestStreamStart = 12 + 1024;

// The largest zstd window a decoder takes, as a power of two: 16 MiB.
inline constexpr int kMostZstdWindowLog = 24;
static_assert((uint64_t{1} << kMostZstdWindowLog) <= kMostDecoderMemory);

// Returns at least what a `format` decoder takes for the stream at `start`
// (zstd's window, xz's dictionary, bzip2's block, gzip's 32 KiB); Plain: 0.
uint64_t StreamDecoderMemory(LogFormat format, std::string_view start);

}  // namespace vorlix

#endif  // VORLIX_SUPPORT_COMPRESS_DECODER_MEMORY_H_
