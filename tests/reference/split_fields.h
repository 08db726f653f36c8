// The DOS-style field services, kept as the oracle
// of the scan's SplitLeadingFields: every byte of a set of delimiters ends
// a field, and their count wraps at 16 bits.
#ifndef VORLIX_REFERENCE_SPLIT_FIELDS_H_
#define VORLIX_REFERENCE_SPLIT_FIELDS_H_

#include <cstdint>
#include <string_view>

#include "scan/fields.h"

namespace vorlix {

// Returns how many bytes of `text` belong to `set`, summed over the bytes
// of the set: a byte that stands twice in the set counts twice, and a "?"
// in the set counts every byte of the text. Wraps at 16 bits.
int16_t CountDelimiters(std::string_view text, std::string_view set);

// Replaces the contents of `fields` with the fields of `text` split at every
// byte of `set`: "a,,b," gives "a", "", "b", "". A text with d delimiters
// gives d + 1 fields. Keeps the table's capacity, so that a reused table
// allocates nothing once it is large enough.
void SplitFields(std::string_view text, std::string_view set,
                 FieldTable& fields);

}  // namespace vorlix

#endif  // VORLIX_REFERENCE_SPLIT_FIELDS_H_
