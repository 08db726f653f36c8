// The partition-exchange sort that orders fixed-size records wherever they
// lie: in memory (record_sort) and in a file (the ranking of spilled
// names). It is not stable, and the order in which it leaves records with
// equal keys is part of the program's output, so there is one of it.
#ifndef VORLIX_SUPPORT_SORT_PARTITION_SORT_H_
#define VORLIX_SUPPORT_SORT_PARTITION_SORT_H_

#include <cstdint>
#include <utility>

namespace vorlix {

// Sorts records 0 to count - 1 of `records` with the middle record of each
// run as its pivot, leaving a run that lies wholly at or behind record
// `leading` as it is: the exchanges of a run stay inside it, so the first
// `leading` places come out as a whole sort leaves them. `records` gives:
//   void TakePivot(int64_t n)   record n is the pivot of the next partition
//   bool LeftPasses(int64_t n)  record n goes before the pivot
//   bool RightPasses(int64_t n) record n goes behind the pivot
//   void Swap(int64_t i, int64_t j)   exchanges two records (i < j); the
//                               pivot's key stays the pivot, wherever it is
//   bool SortsWhole(int64_t lo, int64_t hi)  sorts the run itself, as this
//                               sort would, and returns true; or false
//   bool Stopped()              an error ends the sort
template <typename Records>
void PartitionSort(Records& records, int64_t count, int64_t leading) {
  struct Run {
    int64_t lo;
    int64_t hi;
  };
  // Of two disjoint runs inside a run of n records the smaller holds at
  // most n / 2. Sorting it first while the larger waits keeps the run in
  // hand at most count / 2^k records long with k runs waiting, and a run
  // must hold four records to put one aside, so 64 cover any count.
  constexpr int kMostPendingRuns = 64;
  Run pending[kMostPendingRuns];
  int pendingCount = 0;
  pending[pendingCount++] = Run{0, count - 1};
  while (pendingCount > 0 && !records.Stopped()) {
    Run run = pending[--pendingCount];
    while (run.lo < run.hi && run.lo < leading && !records.Stopped()) {
      const int64_t lo = run.lo;
      const int64_t hi = run.hi;
      if (records.SortsWhole(lo, hi)) {
        break;
      }
      records.TakePivot(lo + (hi - lo) / 2);
      int64_t i = lo;
      int64_t j = hi;
      do {
        while (i < hi && records.LeftPasses(i)) {
          ++i;
        }
        while (j > lo && records.RightPasses(j)) {
          --j;
        }
        if (i > j) {
          break;
        }
        if (i < j) {
          records.Swap(i, j);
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

}  // namespace vorlix

#endif  // VORLIX_SUPPORT_SORT_PARTITION_SORT_H_
