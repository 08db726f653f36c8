#include "support/record_sort.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "support/wrap16.h"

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

// A pending run [lo, hi] of record numbers, both ends included.
struct Run {
  int64_t lo;
  int64_t hi;
};

// Of two disjoint runs inside a run of n records the smaller holds at most
// n / 2. Sorting it first while the larger waits keeps the run in hand at
// most count / 2^k records long with k runs waiting, and a run must hold
// four records to put one aside, so 64 entries cover any int64_t count.
constexpr int kMaxPendingRuns = 64;

// Partition-exchange sort with the middle record as pivot. The pivot stays
// in the run and `p` follows it through the exchanges. The two runs left by
// a partition are disjoint, so the larger waits while the smaller is sorted.
// Runs that start at or behind `leading` are dropped: the exchanges of a
// run stay inside it.
template <typename Less, bool kDescending>
void PartitionSort(Byte* base, int64_t count, int64_t leading,
                   size_t recordSize, size_t keyOffset, Less less) {
  // Ascending, the left scan passes keys below the pivot's and the right
  // scan passes keys above it; descending, the other way round.
  auto leftPasses = [less](const Byte* key, const Byte* pivotKey) {
    return kDescending ? less(pivotKey, key) : less(key, pivotKey);
  };
  auto rightPasses = [less](const Byte* key, const Byte* pivotKey) {
    return kDescending ? less(key, pivotKey) : less(pivotKey, key);
  };
  auto keyOf = [=](int64_t n) {
    return base + static_cast<size_t>(n) * recordSize + keyOffset;
  };

  Run pending[kMaxPendingRuns];
  int pendingCount = 0;
  pending[pendingCount++] = Run{0, count - 1};
  while (pendingCount > 0) {
    Run run = pending[--pendingCount];
    while (run.lo < run.hi && run.lo < leading) {
      const int64_t lo = run.lo;
      const int64_t hi = run.hi;
      int64_t i = lo;
      int64_t j = hi;
      int64_t p = lo + (hi - lo) / 2;
      do {
        while (i < hi && leftPasses(keyOf(i), keyOf(p))) {
          ++i;
        }
        while (j > lo && rightPasses(keyOf(j), keyOf(p))) {
          --j;
        }
        if (i > j) {
          break;
        }
        if (i < j) {
          if (i == p) {
            p = j;
          } else if (j == p) {
            p = i;
          }
          Byte* iRecord = keyOf(i) - keyOffset;
          std::swap_ranges(iRecord, iRecord + recordSize, keyOf(j) - keyOffset);
        }
        ++i;
        --j;
      } while (i <= j);

      const bool sortLeft = lo < j;
      const bool sortRight = i < hi;
      if (sortLeft && sortRight) {
        Run left{lo, j};
        Run right{i, hi};
        if (j - lo > hi - i) {
          std::swap(left, right);
        }
        pending[pendingCount++] = right;
        run = left;
      } else if (sortLeft) {
        run = Run{lo, j};
      } else if (sortRight) {
        run = Run{i, hi};
      } else {
        break;
      }
    }
  }
}

template <typename Less>
void SortByDirection(Byte* base, int64_t count, int64_t leading,
                     int16_t direction, size_t recordSize, size_t keyOffset,
                     Less less) {
  if (direction == kAscending) {
    PartitionSort<Less, false>(
        base, count, leading, recordSize, keyOffset, less);
  } else {
    PartitionSort<Less, true>(
        base, count, leading, recordSize, keyOffset, less);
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

void SortRecords(void* first, int16_t count, int16_t direction,
                 uint16_t recordSize, uint16_t keyOffset, SortKeyKind keyKind) {
  SortManyRecords(first, count, direction, recordSize, keyOffset, keyKind);
}

}  // namespace vorlix
