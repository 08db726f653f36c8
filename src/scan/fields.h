// Fields of a comma-separated log line: no quoting or escaping; every
// delimiter byte ends a field, and blanks belong to fields.
#ifndef VORLIX_SCAN_FIELDS_H_
#define VORLIX_SCAN_FIELDS_H_

#include <cstdint>
#include <string_view>
#include <vector>

namespace vorlix {

// A line's fields, numbered from 1, borrowed from the line.
using FieldTable = std::vector<std::string_view>;

// Returns the bytes of `text` in `set`, once per time the set holds them (a
// "?" matches every byte); wraps at 16 bits.
int16_t CountDelimiters(std::string_view text, std::string_view set);

// Fills `fields` with `text` split at every byte of `set` ("a,,b," gives "a",
// "", "b", ""), keeping the table's capacity.
void SplitFields(std::string_view text, std::string_view set,
                 FieldTable& fields);

// As SplitFields at `delimiter`, but only the first `count` fields (or fewer).
void SplitLeadingFields(std::string_view text, char delimiter, size_t count,
                        FieldTable& fields);

// Returns field `number` (from 1), or "" when the line has none.
inline std::string_view FieldOrEmpty(const FieldTable& fields, size_t number) {
  return number >= 1 && number <= fields.size() ? fields[number - 1]
                                                : std::string_view();
}

}  // namespace vorlix

#endif  // VORLIX_SCAN_FIELDS_H_
