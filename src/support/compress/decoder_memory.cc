#include "support/compress/decoder_memory.h"

// For ZSTD_getFrameHeader, which reads the window of a frame's header.
#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>

#include <algorithm>

namespace vorlix {
namespace {

// The decoders' own tables and buffers beside their windows: zlib's state
// and the zstd context's block buffers (two blocks of 128 KiB) are well
// within these.
constexpr uint64_t kGzipMemory = uint64_t{64} << 10;
constexpr uint64_t kBzip2TableMemory = uint64_t{128} << 10;
constexpr uint64_t kXzTableMemory = uint64_t{128} << 10;
constexpr uint64_t kZstdBufferMemory = uint64_t{512} << 10;

uint8_t Byte(std::string_view bytes, size_t at) {
  return static_cast<uint8_t>(bytes[at]);
}

// Reads an xz variable-length number at `at` (7 bits a byte, low first,
// the high bit set on every byte but the last), moving `at` behind it.
// Returns false when it runs past `end` or beyond 63 bits.
bool ReadXzNumber(std::string_view bytes, size_t& at, size_t end,
                  uint64_t& value) {
  value = 0;
  for (int shift = 0; shift < 63; shift += 7) {
    if (at >= end) {
      return false;
    }
    const uint8_t byte = Byte(bytes, at++);
    value |= static_cast<uint64_t>(byte & 0x7F) << shift;
    if ((byte & 0x80) == 0) {
      return true;
    }
  }
  return false;
}

// The dictionary of the LZMA2 filter of the first block, or -1 when the
// start does not hold a block header that names one. A stream with no
// block (its index follows its header: byte 0) gives 0.
int64_t XzFirstDictionary(std::string_view start) {
  if (start.size() < 13 || !start.starts_with(kXzMagic)) {
    return -1;
  }
  const uint8_t sizeByte = Byte(start, 12);
  if (sizeByte == 0) {
    return 0;
  }
  // The header's size, then its flags; the CRC32 ends it.
  const size_t end = 12 + (static_cast<size_t>(sizeByte) + 1) * 4 - 4;
  if (start.size() < end + 4) {
    return -1;
  }
  const uint8_t flags = Byte(start, 13);
  size_t at = 14;
  uint64_t value = 0;
  for (const unsigned size : {0x40, 0x80}) {  // compressed, uncompressed
    if ((flags & size) != 0 && !ReadXzNumber(start, at, end, value)) {
      return -1;
    }
  }
  for (int filter = 0; filter <= (flags & 3); ++filter) {
    uint64_t id = 0;
    uint64_t propertiesSize = 0;
    if (!ReadXzNumber(start, at, end, id) ||
        !ReadXzNumber(start, at, end, propertiesSize) ||
        propertiesSize > end - at) {
      return -1;
    }
    if (id == 0x21 && propertiesSize == 1) {
      // LZMA2: 2 or 3 times a power of two, from 4 KiB; 40 is 4 GiB - 1.
      const unsigned bits = Byte(start, at);
      if (bits > 40) {
        return -1;
      }
      return bits == 40 ? int64_t{0xFFFFFFFF}
                        : int64_t{2 | (bits & 1)} << (bits / 2 + 11);
    }
    at += static_cast<size_t>(propertiesSize);
  }
  return -1;
}

// The window of the zstd frame that begins `start`, at most the largest
// a decoder takes, or -1 when the start holds no whole frame header that
// the library takes (a window beyond what it decodes included). A
// skippable frame gives 0.
int64_t ZstdWindow(std::string_view start) {
  ZSTD_frameHeader header{};
  if (ZSTD_getFrameHeader(&header, start.data(), start.size()) != 0) {
    return -1;
  }
  if (header.frameType == ZSTD_skippableFrame) {
    return 0;
  }
  uint64_t window = header.windowSize;
  // The decoder keeps no more of a frame than the frame holds.
  if (header.frameContentSize != ZSTD_CONTENTSIZE_UNKNOWN) {
    window = std::min<uint64_t>(window, header.frameContentSize);
  }
  return static_cast<int64_t>(
      std::min<uint64_t>(window, uint64_t{1} << kMostZstdWindowLog));
}

}  // namespace

uint64_t StreamDecoderMemory(LogFormat format, std::string_view start) {
  switch (format) {
    case LogFormat::Plain:
      return 0;
    case LogFormat::Gzip:
      return kGzipMemory;
    case LogFormat::Bzip2: {
      const char level = start.size() >= 4 ? start[3] : '9';
      const uint64_t blocks = level >= '1' && level <= '9' ? level - '0' : 9;
      // The decoder takes 400,000 bytes for each 100 kB of block size.
      return blocks * 400000 + kBzip2TableMemory;
    }
    case LogFormat::Xz: {
      const int64_t dictionary = XzFirstDictionary(start);
      if (dictionary < 0) {
        return kMostDecoderMemory;
      }
      // liblzma's memory limit keeps the decoder within kMostDecoderMemory.
      return std::min(static_cast<uint64_t>(dictionary) + kXzTableMemory,
                      kMostDecoderMemory);
    }
    case LogFormat::Zstd: {
      const int64_t window = ZstdWindow(start);
      return (window < 0 ? uint64_t{1} << kMostZstdWindowLog
                         : static_cast<uint64_t>(window)) +
             kZstdBufferMemory;
    }
  }
  return kMostDecoderMemory;
}

}  // namespace vorlix
