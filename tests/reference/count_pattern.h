// Counting the matches of a short pattern in a text, where "?" stands
// for any byte: ",,?" occurs twice in ",,a,,b".
#ifndef VORLIX_REFERENCE_COUNT_PATTERN_H_
#define VORLIX_REFERENCE_COUNT_PATTERN_H_

#include <cstdint>
#include <string_view>

namespace vorlix {

// Returns how many times `pattern` occurs in `text` without overlapping;
// "?" in the pattern matches any byte. 0 when either is empty. The count
// wraps at 16 bits. Leaves LastFileError() as it is.
int16_t CountPattern(std::string_view text, std::string_view pattern);

}  // namespace vorlix

#endif  // VORLIX_REFERENCE_COUNT_PATTERN_H_
