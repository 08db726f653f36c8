/*
 * Hands a record sort whose count is held to 16 bits to SortManyRecords, arguments unchanged.
 */
#include "reference/sort_records.h"

namespace vorlix {

void SortRecords(void* first, int16_t count, int16_t direction,
                 uint16_t recordSize, uint16_t keyOffset, SortKeyKind keyKind) {
  SortManyRecords(first, count, direction, recordSize, keyOffset, keyKind);
}

}  // namespace vorlix
