#include "scan/fields.h"

#include "support/byte_search.h"
#include "support/count_pattern.h"
#include "support/wrap16.h"

namespace vorlix {

int16_t CountDelimiters(std::string_view text, std::string_view set) {
  int32_t count = 0;
  for (size_t i = 0; i < set.size(); ++i) {
    count += CountPattern(text, set.substr(i, 1));
  }
  return Wrap16(count);
}

void SplitLeadingFields(std::string_view text, char delimiter, size_t count,
                        FieldTable& fields) {
  fields.clear();
  const char* start = text.data();
  const char* const end = text.data() + text.size();
  while (fields.size() + 1 < count) {
    const char* const at = FindByte(start, end, delimiter);
    if (at == end) {
      break;
    }
    fields.emplace_back(start, static_cast<size_t>(at - start));
    start = at + 1;
  }
  if (fields.size() < count) {
    // The last field wanted ends at the next delimiter, or with the text.
    const char* const at = FindByte(start, end, delimiter);
    fields.emplace_back(start, static_cast<size_t>(at - start));
  }
}

void SplitFields(std::string_view text, std::string_view set,
                 FieldTable& fields) {
  if (set.size() == 1) {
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
  fields.push_back(text.substr(start));
}

}  // namespace vorlix
