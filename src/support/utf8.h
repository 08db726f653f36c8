// The one rule of UTF-8 for every text that the programs take as UTF-8
// (a header that an editor wrote so, a web page's title): the strict
// form, with no overlong form ("\xC0\xAF"), no surrogate (ED A0 80 to
// ED BF BF), nothing past U+10FFFF (F4 90 80 80 on) and no cut sequence.
#ifndef VORLIX_SUPPORT_UTF8_H_
#define VORLIX_SUPPORT_UTF8_H_

#include <cstddef>
#include <string_view>

namespace vorlix {

// Returns the length, 1 to 4, of the valid UTF-8 character at the start
// of `text`, or 0 when `text` is empty or does not start with one: a
// stray continuation byte, a lead byte C0, C1 or F5 to FF, a second byte
// outside its lead's range (E0 A0, ED 9F, F0 90, F4 8F are the edges) or a
// sequence that `text` cuts.
size_t Utf8CharacterLength(std::string_view text);

// Returns whether all of `text` is valid UTF-8 by that rule; the empty
// text is.
bool IsStrictUtf8(std::string_view text);

}  // namespace vorlix

#endif  // VORLIX_SUPPORT_UTF8_H_
