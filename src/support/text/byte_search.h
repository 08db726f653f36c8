// Searches for one byte value in short runs of bytes, eight at a time,
// without a library call per search: log lines are split at a handful of
// commas each, a few bytes apart.
#ifndef VORLIX_SUPPORT_TEXT_BYTE_SEARCH_H_
#define VORLIX_SUPPORT_TEXT_BYTE_SEARCH_H_

#include <bit>
#include <cstdint>
#include <cstring>

namespace vorlix {

// Returns the first byte equal to `value` in [begin, end), or `end`.
inline const char* FindByte(const char* begin, const char* end, char value) {
  constexpr uint64_t kOnes = 0x0101010101010101ULL;
  constexpr uint64_t kHighs = 0x8080808080808080ULL;
  const uint64_t pattern = kOnes * static_cast<unsigned char>(value);
  const char* p = begin;
  for (; end - p >= 8; p += 8) {
    uint64_t word;
    std::memcpy(&word, p, 8);
    if constexpr (std::endian::native == std::endian::big) {
      word = __builtin_bswap64(word);  // the first byte lowest, as below
    }
    const uint64_t x = word ^ pattern;
    // A zero byte of x, the first one exactly, sets its high bit here.
    const uint64_t found = (x - kOnes) & ~x & kHighs;
    if (found != 0) {
      return p + (__builtin_ctzll(found) >> 3);
    }
  }
  for (; p < end; ++p) {
    if (*p == value) {
      return p;
    }
  }
  return end;
}

}  // namespace vorlix

#endif  // VORLIX_SUPPORT_TEXT_BYTE_SEARCH_H_
