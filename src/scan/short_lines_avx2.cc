// Built with the processor options for 32-byte vectors; called only where
// the processor has them.
#include <immintrin.h>

#include "scan/short_lines.h"
#include "scan/short_lines_loop.h"
#include "support/text/line_end.h"

namespace vorlix {
namespace {

struct Avx2Masks {
  const char* line;
  uint64_t ends;
  uint64_t commas;

  explicit Avx2Masks(const char* start)
      : line(start),
        ends(EitherBits(start, kLineEndBytes[0], kLineEndBytes[1])),
        commas(Bits(start, ',')) {}

  // Whether "(D)" starts at a bit of `where`: each "(" there is looked at.
  bool HasMarker(uint64_t where) const {
    return MarkerAtAnOpen(line, Bits(line, '(') & where);
  }

  // The processor's count of trailing zeros gives 64 for no bit at all.
  static size_t LowestBit(uint64_t bits) { return _tzcnt_u64(bits); }

  static __m256i Load(const char* at) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
  }
  static uint64_t Bits(const char* at, char value) {
    const __m256i pattern = _mm256_set1_epi8(value);
    return static_cast<uint32_t>(
               _mm256_movemask_epi8(_mm256_cmpeq_epi8(Load(at), pattern))) |
           uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(
               _mm256_cmpeq_epi8(Load(at + 32), pattern)))}
               << 32;
  }
  // The bits of the bytes that are `one` or `other`, joined before the
  // bytes' top bits are gathered.
  static uint32_t EitherHalf(const char* at, __m256i one, __m256i other) {
    const __m256i bytes = Load(at);
    return static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_or_si256(
        _mm256_cmpeq_epi8(bytes, one), _mm256_cmpeq_epi8(bytes, other))));
  }
  static uint64_t EitherBits(const char* at, char one, char other) {
    const __m256i onePattern = _mm256_set1_epi8(one);
    const __m256i otherPattern = _mm256_set1_epi8(other);
    return EitherHalf(at, onePattern, otherPattern) |
           uint64_t{EitherHalf(at + 32, onePattern, otherPattern)} << 32;
  }
};

}  // namespace

size_t ExamineShortLinesAvx2(const char* bytes, size_t size,
                             DownloadSpot* spots, size_t capacity,
                             size_t& found, size_t& lines) {
  return ExamineShortLinesWith<Avx2Masks>(
      bytes, size, spots, capacity, found, lines);
}

}  // namespace vorlix
