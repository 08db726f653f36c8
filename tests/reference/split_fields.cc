/*
 * Counts delimiters with one pattern count per byte of the set, and splits a text into views of
 * it, through SplitLeadingFields for one delimiter and a lookup table otherwise.
 */
#include "reference/split_fields.h"

#include "reference/count_pattern.h"
#include "support/text/wrap16.h"

namespace vorlix {

int16_t CountDelimiters(std::string_view text, std::string_view set) {
  int32_t count = 0;
  for (size_t i = 0; i < set.size(); ++i) {
    count += CountPattern(text, set.substr(i, 1));
  }
  return Wrap16(count);
}

void SplitFields(std::string_view text, std::string_view set,
                 FieldTable& fields) {
  if (set.size() == 1) {
    // No text gives more than its size plus one fields: ",," gives 3.
    SplitLeadingFields(text, set[0], text.size() + 1, fields);
    return;
  }
  fields.clear();
  bool isDelimiter[256] = {};
  for (char c : set) {
    isDelimiter[static_cast<unsigned char>(c)] = true;
  }
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (isDelimiter[static_cast<unsigned char>(text[i])]) {
      fields.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  // Runs even when nothing is left, so "a," ends in an empty field.
  fields.push_back(text.substr(start));
}

}  // namespace vorlix
