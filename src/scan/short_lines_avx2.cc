// Built with the processor options for 32-byte vectors; called only where
// the processor has them.
#include <immintrin.h>

#include "scan/short_lines.h"
#include "scan/short_lines_loop.h"

namespace vorlix {
namespace {

struct Avx2Masks {
  uint64_t crs;
  uint64_t commas;
  uint64_t markers;

  explicit Avx2Masks(const char* line)
      : crs(Bits(line, '\r')), commas(Bits(line, ',')), markers(Markers(line)) {}

  static __m256i Load(const char* at) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
  }
  static uint64_t Join(__m256i low, __m256i high) {
    return static_cast<uint32_t>(_mm256_movemask_epi8(low)) |
           uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(high))} << 32;
  }
  static uint64_t Bits(const char* line, char value) {
    const __m256i pattern = _mm256_set1_epi8(value);
    return Join(_mm256_cmpeq_epi8(Load(line), pattern),
                _mm256_cmpeq_epi8(Load(line + 32), pattern));
  }
  static __m256i MarkerAt(const char* at) {
    return _mm256_and_si256(
        _mm256_cmpeq_epi8(Load(at), _mm256_set1_epi8('(')),
        _mm256_and_si256(_mm256_cmpeq_epi8(Load(at + 1), _mm256_set1_epi8('D')),
                         _mm256_cmpeq_epi8(Load(at + 2), _mm256_set1_epi8(')'))));
  }
  static uint64_t Markers(const char* line) {
    return Join(MarkerAt(line), MarkerAt(line + 32));
  }
};

}  // namespace

size_t ExamineShortLinesAvx2(const char* bytes, size_t size,
                             DownloadSpot* spots, size_t capacity,
                             size_t& found) {
  return ExamineShortLinesWith<Avx2Masks>(bytes, size, spots, capacity, found);
}

}  // namespace vorlix
