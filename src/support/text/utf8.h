// The one strict UTF-8 rule: no overlong form ("\xC0\xAF"), no surrogate (ED A0
// 80 to ED BF BF), nothing past U+10FFFF (F4 90 80 80 on), no cut sequence.
#ifndef VORLIX_SUPPORT_TEXT_UTF8_H_
#define VORLIX_SUPPORT_TEXT_UTF8_H_

#include <cstddef>
#include <string_view>

namespace vorlix {

// Returns the length, 1 to 4, of the valid character `text` starts with, or 0.
size_t Utf8CharacterLength(std::string_view text);

// Returns whether all of `text` is valid UTF-8 by that rule ("" is).
bool IsStrictUtf8(std::string_view text);

}  // namespace vorlix

#endif  // VORLIX_SUPPORT_TEXT_UTF8_H_
