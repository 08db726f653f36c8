#include "scan/fields.h"

#include "support/text/byte_search.h"

namespace vorlix {

void SplitLeadingFields(std::string_view text, char delimiter, size_t count,
                        FieldTable& fields) {
  fields.clear();
  const char* start = text.data();
  const char* const end = text.data() + text.size();
  // The one is added on the left because `count - 1` would wrap for a count of 0, which leaves the
  // table empty.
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

}  // namespace vorlix
