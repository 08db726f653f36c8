#include "scan/fields.h"

#include "support/file_services.h"
#include "support/wrap16.h"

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
  fields.clear();
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (set.find(text[i]) != std::string_view::npos) {
      fields.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  fields.push_back(text.substr(start));
}

}  // namespace vorlix
