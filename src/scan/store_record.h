// The store of one accepted download's record into the scan's buffer: the
// name's first 12 bytes, padded with spaces. On x86-64 it is one 16-byte
// vector store; elsewhere (and in a portable build) plain byte copies.
#ifndef VORLIX_SCAN_STORE_RECORD_H_
#define VORLIX_SCAN_STORE_RECORD_H_

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "scan/scan.h"

#if VORLIX_X86_VECTORS
#include <emmintrin.h>
#endif

namespace vorlix {

// The bytes that a record store reads at a name, whatever its size.
inline constexpr size_t kRecordStoreReach = 16;

// Stores the record of the `size` bytes of name at `name` as 16 bytes at
// `out`: the 12 of the record, then 4 spaces that the next record
// overwrites. Reads at most 12 bytes at `name`.
inline void StoreRecordPortable(const char* name, size_t size, char* out) {
  std::memset(out, ' ', 16);
  std::memcpy(out, name, size < kRecordSize ? size : kRecordSize);
}

#if VORLIX_X86_VECTORS
// The same with one 16-byte vector. Reads 16 bytes at `name` whatever
// `size` is, which the padding behind a line reader's bytes allows.
inline void StoreRecordSse2(const char* name, size_t size, char* out) {
  // Row k keeps the first k bytes of 16.
  alignas(16) static constexpr unsigned char kKeep[kRecordSize + 1][16] = {
      {},
      {255},
      {255, 255},
      {255, 255, 255},
      {255, 255, 255, 255},
      {255, 255, 255, 255, 255},
      {255, 255, 255, 255, 255, 255},
      {255, 255, 255, 255, 255, 255, 255},
      {255, 255, 255, 255, 255, 255, 255, 255},
      {255, 255, 255, 255, 255, 255, 255, 255, 255},
      {255, 255, 255, 255, 255, 255, 255, 255, 255, 255},
      {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255},
      {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255},
  };
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(name));
  const __m128i keep = _mm_load_si128(reinterpret_cast<const __m128i*>(
      kKeep[size < kRecordSize ? size : kRecordSize]));
  const __m128i record = _mm_or_si128(_mm_and_si128(keep, bytes),
                                      _mm_andnot_si128(keep, _mm_set1_epi8(' ')));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), record);
}

// The store that the scan uses: the vector one.
inline void StoreRecord(const char* name, size_t size, char* out) {
  StoreRecordSse2(name, size, out);
}
#else
// The store that the scan uses: the portable one.
inline void StoreRecord(const char* name, size_t size, char* out) {
  StoreRecordPortable(name, size, out);
}
#endif

// Returns how many of the `size` bytes of the name field at `name` stand
// before the file name: up to its last "/" or "\\" and that byte, or 0
// when it holds neither ("/srv/DOOM2.ZIP" gives 5).
inline size_t PathPartSizePortable(const char* name, size_t size) {
  for (size_t i = size; i > 0; --i) {
    if (name[i - 1] == '/' || name[i - 1] == '\\') {
      return i;
    }
  }
  return 0;
}

#if VORLIX_X86_VECTORS
// The same with 16-byte vectors, from the field's end back: each block but
// the first lies within the field. Reads 16 bytes at `name` whatever
// `size` is, which the padding behind a line reader's bytes allows.
inline size_t PathPartSizeSse2(const char* name, size_t size) {
  auto separatorBits = [](const char* at) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    return static_cast<uint32_t>(_mm_movemask_epi8(
        _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('/')),
                     _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\')))));
  };
  size_t end = size;
  for (; end > 16; end -= 16) {
    const uint32_t found = separatorBits(name + end - 16);
    if (found != 0) {
      return end - 16 + static_cast<size_t>(32 - __builtin_clz(found));
    }
  }
  const uint32_t found = separatorBits(name) & ((uint32_t{1} << end) - 1);
  return found == 0 ? 0 : static_cast<size_t>(32 - __builtin_clz(found));
}

// The cut that the scan's fast way uses: the vector one.
inline size_t PathPartSize(const char* name, size_t size) {
  return PathPartSizeSse2(name, size);
}
#else
// The cut that the scan's fast way uses: the portable one.
inline size_t PathPartSize(const char* name, size_t size) {
  return PathPartSizePortable(name, size);
}
#endif

}  // namespace vorlix

#endif  // VORLIX_SCAN_STORE_RECORD_H_
