// The DOS-style record sort, with its 16-bit count,
// kept as an oracle of SortManyRecords.
#ifndef VORLIX_REFERENCE_SORT_RECORDS_H_
#define VORLIX_REFERENCE_SORT_RECORDS_H_

#include <cstdint>

#include "support/sort/record_sort.h"

namespace vorlix {

// Sorts `count` records of `recordSize` at `first` by the key at `keyOffset`.
// REQUIRES: recordSize >= 1; the key lies wholly inside the record.
void SortRecords(void* first, int16_t count, int16_t direction,
                 uint16_t recordSize, uint16_t keyOffset, SortKeyKind keyKind);

}  // namespace vorlix

#endif  // VORLIX_REFERENCE_SORT_RECORDS_H_
