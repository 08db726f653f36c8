#include "scan/short_lines.h"

#include <emmintrin.h>

#include "scan/short_lines_loop.h"

namespace vorlix {
namespace {

struct Sse2Masks {
  uint64_t crs = 0;
  uint64_t commas = 0;
  uint64_t markers = 0;

  explicit Sse2Masks(const char* line) {
    for (int block = 0; block < 4; ++block) {
      const char* const at = line + 16 * block;
      const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
      const __m128i next =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 1));
      const __m128i after =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 2));
      const __m128i marker =
          _mm_and_si128(_mm_cmpeq_epi8(here, _mm_set1_epi8('(')),
                        _mm_and_si128(_mm_cmpeq_epi8(next, _mm_set1_epi8('D')),
                                      _mm_cmpeq_epi8(after, _mm_set1_epi8(')'))));
      const int shift = 16 * block;
      crs |= Bits(_mm_cmpeq_epi8(here, _mm_set1_epi8('\r'))) << shift;
      commas |= Bits(_mm_cmpeq_epi8(here, _mm_set1_epi8(','))) << shift;
      markers |= Bits(marker) << shift;
    }
  }

  static uint64_t Bits(__m128i matches) {
    return static_cast<uint16_t>(_mm_movemask_epi8(matches));
  }
};

}  // namespace

size_t ExamineShortLinesSse2(const char* bytes, size_t size,
                             DownloadSpot* spots, size_t capacity,
                             size_t& found) {
  return ExamineShortLinesWith<Sse2Masks>(bytes, size, spots, capacity, found);
}

bool HaveAvx2() {
  static const bool have = __builtin_cpu_supports("avx2") &&
                           __builtin_cpu_supports("bmi") &&
                           __builtin_cpu_supports("bmi2");
  return have;
}

size_t ExamineShortLines(const char* bytes, size_t size, DownloadSpot* spots,
                         size_t capacity, size_t& found) {
  return HaveAvx2()
             ? ExamineShortLinesAvx2(bytes, size, spots, capacity, found)
             : ExamineShortLinesSse2(bytes, size, spots, capacity, found);
}

}  // namespace vorlix
