// Built for x86-64 only, where every processor has 16-byte vectors.
#include <emmintrin.h>

#include "scan/short_lines.h"
#include "scan/short_lines_loop.h"
#include "support/text/line_end.h"

namespace vorlix {
namespace {

// Turns the 64 bytes at a line's start into bit masks, bit i for byte i, which the shared loop in
// ExamineShortLinesWith works from. Line ends and commas are gathered at construction, but
// HasMarker reads the bytes again through `line`, so they must outlive the object. All 64 bytes
// must be readable, however short the line.
struct Sse2Masks {
  const char* line;
  uint64_t ends;
  uint64_t commas;

  explicit Sse2Masks(const char* start)
      : line(start),
        ends(EitherBits(start, kLineEndBytes[0], kLineEndBytes[1])),
        commas(Bits(start, ',')) {}

  // Whether "(D)" starts at a bit of `where`: each "(" there is looked at.
  bool HasMarker(uint64_t where) const {
    return MarkerAtAnOpen(line, Bits(line, '(') & where);
  }

  static size_t LowestBit(uint64_t bits) {
    // __builtin_ctzll is undefined for 0, so an empty mask gives 64, one past the last bit.
    return bits == 0 ? 64 : static_cast<size_t>(__builtin_ctzll(bits));
  }

  static uint64_t Bits(const char* at, char value) {
    const __m128i pattern = _mm_set1_epi8(value);
    uint64_t bits = 0;
    for (int block = 0; block < 4; ++block) {
      // Lines start at any address, so the load must be the unaligned one.
      const __m128i bytes =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16 * block));
      // Widened to 64 bits before the shift, which reaches 48 and would overflow an int. A match
      // at byte 37 is bit 5 of block 2: 5 + 32 = 37.
      bits |= uint64_t{static_cast<uint16_t>(
                  _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, pattern)))}
              << (16 * block);
    }
    return bits;
  }
  // The bits of the bytes that are `one` or `other`, joined before the
  // bytes' top bits are gathered.
  static uint64_t EitherBits(const char* at, char one, char other) {
    const __m128i onePattern = _mm_set1_epi8(one);
    const __m128i otherPattern = _mm_set1_epi8(other);
    uint64_t bits = 0;
    for (int block = 0; block < 4; ++block) {
      const __m128i bytes =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16 * block));
      const __m128i either = _mm_or_si128(_mm_cmpeq_epi8(bytes, onePattern),
                                          _mm_cmpeq_epi8(bytes, otherPattern));
      bits |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(either))}
              << (16 * block);
    }
    return bits;
  }
};

}  // namespace

size_t ExamineShortLinesSse2(const char* bytes, size_t size,
                             DownloadSpot* spots, size_t capacity,
                             size_t& found, size_t& lines) {
  return ExamineShortLinesWith<Sse2Masks>(
      bytes, size, spots, capacity, found, lines);
}

bool HaveAvx2() {
  // The processor is asked once, on the first call, and AVX2 alone is not enough: BMI and BMI2 are
  // separate feature bits.
  static const bool have = __builtin_cpu_supports("avx2") &&
                           __builtin_cpu_supports("bmi") &&
                           __builtin_cpu_supports("bmi2");
  return have;
}

}  // namespace vorlix
