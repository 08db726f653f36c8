// The examiner of short lines for any processor, on 64-bit words: eight
// bytes at a time are compared at once within the word, each byte of the
// result telling whether its byte is the value looked for, and the eight
// results of 64 bytes are turned into a mask in which bit i stands for
// byte i, whatever the processor's byte order. The words are read only up
// to the one that holds the line end, which for a board's lines of about
// 50 bytes is the seventh of eight.
#include <bit>
#include <cstdint>
#include <cstring>

#include "scan/short_lines.h"
#include "scan/short_lines_loop.h"
#include "support/line_end.h"

namespace vorlix {
namespace {

constexpr uint64_t kOnes = 0x0101010101010101ULL;
constexpr uint64_t kLows = 0x7F7F7F7F7F7F7F7FULL;
constexpr uint64_t kHighs = 0x8080808080808080ULL;

// Returns the eight bytes at `at` as a word whose lowest byte is the first.
inline uint64_t LoadWord(const char* at) {
  uint64_t word;
  std::memcpy(&word, at, 8);
  if constexpr (std::endian::native == std::endian::big) {
    word = __builtin_bswap64(word);
  }
  return word;
}

// Returns the top bit of each byte of `word` that differs from the byte
// of `pattern`, and no other bit, given `lows`, the word's bytes without
// their top bits (word & kLows): exact for every byte, as no carry crosses
// from one byte into the next. The pattern's bytes are below 80h.
inline uint64_t OtherBytes(uint64_t word, uint64_t lows, uint64_t pattern) {
  return (((lows ^ pattern) + kLows) | word) & kHighs;
}

// Returns a word whose lowest set bit is the top bit of the first byte of
// `word` that equals the byte of `pattern`, or 0; the bits above it may be
// wrong, as a borrow runs on from the byte found.
inline uint64_t FirstEqualByte(uint64_t word, uint64_t pattern) {
  const uint64_t x = word ^ pattern;
  return (x - kOnes) & ~x & kHighs;
}

// Returns the 8 x 8 bit matrix `bits` turned over its diagonal: bit
// 8 * i + j of the result is bit 8 * j + i of `bits`.
inline uint64_t TransposeBits(uint64_t bits) {
  uint64_t t = (bits ^ (bits >> 7)) & 0x00AA00AA00AA00AAULL;
  bits ^= t ^ (t << 7);
  t = (bits ^ (bits >> 14)) & 0x0000CCCC0000CCCCULL;
  bits ^= t ^ (t << 14);
  t = (bits ^ (bits >> 28)) & 0x00000000F0F0F0F0ULL;
  bits ^= t ^ (t << 28);
  return bits;
}

// Word w's top bits of OtherBytes, shifted down to bit w of each byte, are
// gathered in one word: bit 8 * i + w stands for byte 8 * w + i, and the
// bits of the words not read are 0. Returns the mask of the bytes equal to
// the value, bit i for byte i (a byte of a word not read counts as equal).
inline uint64_t EqualMask(uint64_t gathered) {
  return TransposeBits(~gathered);
}

struct SwarMasks {
  const char* line;
  uint64_t ends = 0;
  uint64_t commas = 0;

  // Only the lowest bit of `ends` counts, and of `commas` only the bits
  // below it, so the words are read up to the one that holds the first
  // line end and no further.
  explicit SwarMasks(const char* start) : line(start) {
    constexpr uint64_t kCommas = kOnes * ',';
    constexpr uint64_t kCrs = kOnes * static_cast<unsigned char>(kLineEndBytes[0]);
    constexpr uint64_t kLfs = kOnes * static_cast<unsigned char>(kLineEndBytes[1]);
    uint64_t others = 0;
    for (unsigned word = 0; word < 8; ++word) {
      const uint64_t bytes = LoadWord(start + 8 * word);
      const uint64_t lows = bytes & kLows;
      others |= OtherBytes(bytes, lows, kCommas) >> (7 - word);
      // CR and LF are below 0Eh; a word without such a byte, as most of
      // a line's words are, is passed over after one test: a byte is
      // 0Eh or more where its low bits reach 80h with 72h added, or its
      // top bit is set.
      if ((((lows + kOnes * 0x72) | bytes) & kHighs) != kHighs) {
        const uint64_t lineEnds =
            FirstEqualByte(bytes, kCrs) | FirstEqualByte(bytes, kLfs);
        if (lineEnds != 0) {
          ends = uint64_t{1} << (8 * word + (std::countr_zero(lineEnds) >> 3));
          break;
        }
      }
    }
    commas = EqualMask(others);
  }

  // Whether "(D)" starts at a bit of `where`: the "(" are found in the
  // words that `where` reaches, and each is looked at.
  bool HasMarker(uint64_t where) const {
    constexpr uint64_t kOpens = kOnes * '(';
    uint64_t others = 0;
    for (unsigned word = 0; word < 8 && (where >> (8 * word)) != 0; ++word) {
      const uint64_t bytes = LoadWord(line + 8 * word);
      others |= OtherBytes(bytes, bytes & kLows, kOpens) >> (7 - word);
    }
    return MarkerAtAnOpen(line, EqualMask(others) & where);
  }

  static size_t LowestBit(uint64_t bits) {
    return static_cast<size_t>(std::countr_zero(bits));
  }
};

}  // namespace

size_t ExamineShortLinesPortable(const char* bytes, size_t size,
                                 DownloadSpot* spots, size_t capacity,
                                 size_t& found, size_t& lines) {
  return ExamineShortLinesWith<SwarMasks>(
      bytes, size, spots, capacity, found, lines);
}

}  // namespace vorlix
