#include "support/sort/record_sort.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "support/sort/partition_sort.h"
#include "support/text/wrap16.h"

namespace vorlix {

namespace {

using Byte = unsigned char;

// Byte keys compare as memcmp does: unsigned, from the first byte.
struct ByteKeyLess {
  size_t length;
  bool operator()(const Byte* a, const Byte* b) const {
    return std::memcmp(a, b, length) < 0;
  }
};

// The two bytes are a signed count stored low byte first: FF FF is -1.
struct Int16KeyLess {
  static int16_t Read(const Byte* key) {
    return Wrap16(static_cast<int32_t>(key[0]) |
                  (static_cast<int32_t>(key[1]) << 8));
  }
  bool operator()(const Byte* a, const Byte* b) const {
    return Read(a) < Read(b);
  }
};

struct Int64KeyLess {
  // Spelled out byte by byte so that the compiler can fold it into one load.
  static int64_t Read(const Byte* key) {
    const uint64_t bits = static_cast<uint64_t>(key[0]) |
                          static_cast<uint64_t>(key[1]) << 8 |
                          static_cast<uint64_t>(key[2]) << 16 |
                          static_cast<uint64_t>(key[3]) << 24 |
                          static_cast<uint64_t>(key[4]) << 32 |
                          static_cast<uint64_t>(key[5]) << 40 |
                          static_cast<uint64_t>(key[6]) << 48 |
                          static_cast<uint64_t>(key[7]) << 56;
    // Unsigned to signed keeps the two's-complement bits in C++20.
    return static_cast<int64_t>(bits);
  }
  bool operator()(const Byte* a, const Byte* b) const {
    return Read(a) < Read(b);
  }
};

// Records in memory, the pivot followed by its place through the
// exchanges.
template <typename Less, bool kDescending>
class RecordsInMemory {
 public:
  RecordsInMemory(Byte* base, size_t recordSize, size_t keyOffset, Less less)
      : base_(base), recordSize_(recordSize), keyOffset_(keyOffset),
        less_(less) {}

  void TakePivot(int64_t n) { pivot_ = n; }
  // Ascending, the left scan passes keys below the pivot's and the right
  // scan passes keys above it; descending, the other way round.
  bool LeftPasses(int64_t n) const {
    return kDescending ? less_(KeyOf(pivot_), KeyOf(n))
                       : less_(KeyOf(n), KeyOf(pivot_));
  }
  bool RightPasses(int64_t n) const {
    return kDescending ? less_(KeyOf(n), KeyOf(pivot_))
                       : less_(KeyOf(pivot_), KeyOf(n));
  }
  void Swap(int64_t i, int64_t j) {
    if (i == pivot_) {
      pivot_ = j;
    } else if (j == pivot_) {
      pivot_ = i;
    }
    Byte* a = RecordOf(i);
    std::swap_ranges(a, a + recordSize_, RecordOf(j));
  }
  static bool SortsWhole(int64_t, int64_t) { return false; }
  static bool Stopped() { return false; }

 private:
  Byte* RecordOf(int64_t n) const {
    return base_ + static_cast<size_t>(n) * recordSize_;
  }
  const Byte* KeyOf(int64_t n) const { return RecordOf(n) + keyOffset_; }

  Byte* base_;
  size_t recordSize_;
  size_t keyOffset_;
  Less less_;
  int64_t pivot_ = 0;
};

template <typename Less>
// NOLINTNEXTLINE(readability-non-const-parameter): sorted in place
void SortByDirection(Byte* base, int64_t count, int64_t leading,
                     int16_t direction, size_t recordSize, size_t keyOffset,
                     Less less) {
  if (direction == kAscending) {
    RecordsInMemory<Less, false> records(base, recordSize, keyOffset, less);
    PartitionSort(records, count, leading);
  } else {
    RecordsInMemory<Less, true> records(base, recordSize, keyOffset, less);
    PartitionSort(records, count, leading);
  }
}

}  // namespace

void SortManyRecords(void* first, int64_t count, int16_t direction,
                     uint16_t recordSize, uint16_t keyOffset,
                     SortKeyKind keyKind) {
  SortLeadingRecords(
      first, count, count, direction, recordSize, keyOffset, keyKind);
}

void SortLeadingRecords(void* first, int64_t count, int64_t leading,
                        int16_t direction, uint16_t recordSize,
                        uint16_t keyOffset, SortKeyKind keyKind) {
  if (count < 2) {
    return;
  }
  Byte* base = static_cast<Byte*>(first);
  auto sort = [&](auto less) {
    SortByDirection(
        base, count, leading, direction, recordSize, keyOffset, less);
  };
  if (keyKind >= 1) {
    sort(ByteKeyLess{static_cast<size_t>(keyKind)});
  } else if (keyKind == kKeyInt16) {
    sort(Int16KeyLess{});
  } else if (keyKind == kKeyInt64) {
    sort(Int64KeyLess{});
  }
}

}  // namespace vorlix
