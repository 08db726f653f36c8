// An unstable in-place partition-exchange sort of fixed-size records by a key
// at a fixed offset; the order it leaves equal keys in is part of the output.
#ifndef VORLIX_SUPPORT_SORT_RECORD_SORT_H_
#define VORLIX_SUPPORT_SORT_RECORD_SORT_H_

#include <cstdint>

namespace vorlix {

// Key kind: n >= 1 bytes compared unsigned, or a signed integer low byte first.
using SortKeyKind = int16_t;
inline constexpr SortKeyKind kKeyInt16 = -1;
inline constexpr SortKeyKind kKeyInt64 = -2;

// Direction 0 sorts ascending; any other value sorts descending.
inline constexpr int16_t kAscending = 0;
inline constexpr int16_t kDescending = 1;

// Sorts `count` records of `recordSize` at `first` by the key at `keyOffset`.
// REQUIRES: recordSize >= 1; the key lies wholly inside the record.
void SortManyRecords(void* first, int64_t count, int16_t direction,
                     uint16_t recordSize, uint16_t keyOffset,
                     SortKeyKind keyKind);

// The same, leaving every run at or behind record `leading` as it is: the first
// `leading` come out as SortManyRecords leaves them, the rest in no order.
void SortLeadingRecords(void* first, int64_t count, int64_t leading,
                        int16_t direction, uint16_t recordSize,
                        uint16_t keyOffset, SortKeyKind keyKind);

}  // namespace vorlix

#endif  // VORLIX_SUPPORT_SORT_RECORD_SORT_H_
