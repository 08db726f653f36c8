// Fields of a comma-separated log line. There is no quoting and no
// escaping: every delimiter byte ends a field, and blanks belong to fields.
#ifndef VORLIX_SCAN_FIELDS_H_
#define VORLIX_SCAN_FIELDS_H_

#include <cstdint>
#include <string_view>
#include <vector>

namespace vorlix {

// The fields of one line, numbered from 1; each borrows from the line, so
// the table is valid only while the line is.
using FieldTable = std::vector<std::string_view>;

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

// Fills `fields` with the first `count` fields of `text` split at
// `delimiter`, as SplitFields would give them, or with all of them when the
// text has fewer; the rest of the text is not looked at.
void SplitLeadingFields(std::string_view text, char delimiter, size_t count,
                        FieldTable& fields);

// Returns field `number` (counted from 1) of `fields`, or the empty text
// when the line has no such field.
inline std::string_view FieldOrEmpty(const FieldTable& fields, size_t number) {
  return number >= 1 && number <= fields.size() ? fields[number - 1]
                                                : std::string_view();
}

}  // namespace vorlix

#endif  // VORLIX_SCAN_FIELDS_H_
