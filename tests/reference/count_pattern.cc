/*
 * Tries the pattern at each start from left to right and jumps past a whole match, so no byte is
 * counted in two matches.
 */
#include "reference/count_pattern.h"

#include <cstddef>

#include "support/text/wrap16.h"

namespace vorlix {

int16_t CountPattern(std::string_view text, std::string_view pattern) {
  int16_t count = 0;
  if (text.empty() || pattern.empty()) {
    return count;
  }
  size_t start = 0;
  // start never passes text.size(), so this unsigned subtraction cannot wrap.
  while (pattern.size() <= text.size() - start) {
    size_t i = 0;
    while (i < pattern.size() &&
           (pattern[i] == '?' || pattern[i] == text[start + i])) {
      ++i;
    }
    if (i == pattern.size()) {
      count = Wrap16(count + 1);  // the count is a 16-bit number
      start += pattern.size();
    } else {
      ++start;
    }
  }
  return count;
}

}  // namespace vorlix
