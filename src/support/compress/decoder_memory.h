// The memory that a decoder of a compressed log takes for a stream, told
// from the stream's first bytes before the decoder allocates it: the
// window of a zstd frame header, the dictionary of an xz stream's first
// block, the block size of a bzip2 stream. Where the first bytes do not
// tell, the most that the decoder may take. Built only with the libraries.
#ifndef VORLIX_SUPPORT_COMPRESS_DECODER_MEMORY_H_
#define VORLIX_SUPPORT_COMPRESS_DECODER_MEMORY_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "support/compress/decompress.h"

namespace vorlix {

// The most leading bytes of a stream that StreamDecoderMemory looks at:
// an xz stream header and the longest block header.
inline constexpr size_t kLongestStreamStart = 12 + 1024;

// The largest zstd window that a decoder takes, as a power of two: 16 MiB,
// within kMostDecoderMemory.
inline constexpr int kMostZstdWindowLog = 24;
static_assert((uint64_t{1} << kMostZstdWindowLog) <= kMostDecoderMemory);

// Returns the bytes that a decoder of `format` takes for the stream (a
// gzip member, a bzip2 stream, an xz stream, a zstd frame) that begins
// `start`, a bound from above: a zstd frame's window (at most 16 MiB) and
// buffers; an xz block's dictionary and the decoder's tables, at most
// kMostDecoderMemory, which liblzma keeps to; 400,000 bytes for each
// 100 kB of a bzip2 block and its tables; a gzip member's 32 KiB window
// and tables. A start too short or not of the format gives the most a
// stream of the format may take. Plain gives 0.
uint64_t StreamDecoderMemory(LogFormat format, std::string_view start);

}  // namespace vorlix

#endif  // VORLIX_SUPPORT_COMPRESS_DECODER_MEMORY_H_
