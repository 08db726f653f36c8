// Record sort: an in-place partition-exchange sort of fixed-size records by
// a key at a fixed offset. It is not stable, and the order in which it
// leaves records with equal keys is part of the program's output.
#ifndef VORLIX_SUPPORT_RECORD_SORT_H_
#define VORLIX_SUPPORT_RECORD_SORT_H_

#include <cstdint>

namespace vorlix {

// The kind of key: n >= 1 is n bytes compared as unsigned values from the
// first; the negative values are signed integers stored low byte first.
using SortKeyKind = int16_t;
inline constexpr SortKeyKind kKeyInt16 = -1;
inline constexpr SortKeyKind kKeyInt64 = -2;

// Direction 0 sorts ascending; any other value sorts descending.
inline constexpr int16_t kAscending = 0;
inline constexpr int16_t kDescending = 1;

// Sorts the `count` records of `recordSize` bytes that start at `first` by
// the key at `keyOffset`. A count below 2 leaves the run unchanged.
// REQUIRES: recordSize >= 1; the key lies wholly inside the record.
void SortRecords(void* first, int16_t count, int16_t direction,
                 uint16_t recordSize, uint16_t keyOffset, SortKeyKind keyKind);

// The same procedure for runs of more than 32,767 records.
void SortManyRecords(void* first, int64_t count, int16_t direction,
                     uint16_t recordSize, uint16_t keyOffset,
                     SortKeyKind keyKind);

// The same procedure, but a run that lies wholly at or behind record
// `leading` (counted from 0) is left as it is: no exchange in it could
// move a record into the first `leading` places, so those come out exactly
// as SortManyRecords leaves them, and the rest hold the other records in
// no promised order. A `leading` of `count` or more sorts the whole run.
void SortLeadingRecords(void* first, int64_t count, int64_t leading,
                        int16_t direction, uint16_t recordSize,
                        uint16_t keyOffset, SortKeyKind keyKind);

}  // namespace vorlix

#endif  // VORLIX_SUPPORT_RECORD_SORT_H_
