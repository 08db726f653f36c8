// Trimming of configuration texts: the blanks and NUL bytes that pad a
// line at either end are not part of its value.
#ifndef VORLIX_SUPPORT_TEXT_TRIM_H_
#define VORLIX_SUPPORT_TEXT_TRIM_H_

#include <string_view>

namespace vorlix {

// Returns `text` without its leading and trailing spaces and NUL bytes:
// " A.ZIP\0" gives "A.ZIP"; tabs stay.
inline std::string_view TrimSpacesAndNuls(std::string_view text) {
  const auto isPad = [](char c) { return c == ' ' || c == '\0'; };
  while (!text.empty() && isPad(text.back())) {
    text.remove_suffix(1);
  }
  while (!text.empty() && isPad(text.front())) {
    text.remove_prefix(1);
  }
  return text;
}

}  // namespace vorlix

#endif  // VORLIX_SUPPORT_TEXT_TRIM_H_
