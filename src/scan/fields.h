// Fields of a comma-separated log line. There is no quoting and no
// escaping: every delimiter byte ends a field, and blanks belong to fields.
#ifndef VORLIX_SCAN_FIELDS_H_
#define VORLIX_SCAN_FIELDS_H_

#include <cstdint>
#include <string_view>
#include <vector>

namespace vorlix {

// The fields of one line, numbered from 1, borrowing from the line.
using FieldTable = std::vector<std::string_view>;

// The first `count` fields of `text` split at `delimiter` ("a,,b," gives
// "a", "", "b", ""), or all of them; the rest of the text is not read.
void SplitLeadingFields(std::string_view text, char delimiter, size_t count,
                        FieldTable& fields);

// Field `number` (from 1) of `fields`, or "" when the line has none.
inline std::string_view FieldOrEmpty(const FieldTable& fields, size_t number) {
  return number >= 1 && number <= fields.size() ? fields[number - 1]
                                                : std::string_view();
}

}  // namespace vorlix

#endif  // VORLIX_SCAN_FIELDS_H_
