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

// Fills `fields` with the first `count` fields of `text` split at
// `delimiter` ("a,,b," gives "a", "", "b", ""), or with all of them when
// the text has fewer; the rest of the text is not looked at.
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
