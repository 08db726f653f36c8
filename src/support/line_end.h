// What ends a line, in one place for every reader of lines: which byte
// starts a line end, how many bytes the line end takes given the bytes
// behind its start, and what the end-of-file mark 1Ah does. Download logs
// and text files keep a rule each:
//   download log  "A" CR "XB" CR LF "C" 1Ah  gives  "A", "B", "C"
//   text file     "A" CR "XB" CR LF "C" 1Ah  gives  "A", "XB", "C"
// In a log a 1Ah is dropped only where it ends a line's text; in a text file
// it ends the data. Readers find a line end with FindLineEnd and take its
// length from LogLineEndLength or TextLineEndLength; none tests a byte for
// a line end itself.
#ifndef VORLIX_SUPPORT_LINE_END_H_
#define VORLIX_SUPPORT_LINE_END_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace vorlix {

inline constexpr char kCr = '\r';
inline constexpr char kLf = '\n';
// The end-of-file mark.
inline constexpr char kEndMark = '\x1A';

// The most bytes that one line end takes: given this many bytes from its
// start, or all that there are up to the end of the data, a line end's
// length is known.
inline constexpr size_t kLongestLineEnd = 2;

// The length of a line end that turns on bytes behind those at hand: a
// reader reads on and asks again or, where the data ends, the line end
// takes the bytes up to the end.
inline constexpr size_t kLineEndOpen = SIZE_MAX;

// Returns whether a line end starts at `byte` where it stands in a line's
// text. No other byte starts one, so that a search, or the mask of a fast
// examiner, may look for these bytes alone.
constexpr bool StartsLineEnd(char byte) {
  return byte == kCr;
}

// Returns the offset of the first byte of `bytes` at or after `from` that
// starts a line end, or npos.
inline size_t FindLineEnd(std::string_view bytes, size_t from) {
  if (from >= bytes.size()) {
    return std::string_view::npos;  // an empty view may point at nothing
  }
  // memchr looks for the one byte that StartsLineEnd takes.
  const void* found =
      std::memchr(bytes.data() + from, kCr, bytes.size() - from);
  return found == nullptr ? std::string_view::npos
                          : static_cast<size_t>(
                                static_cast<const char*>(found) - bytes.data());
}

// Returns the bytes that the line end at `at` of a download log takes, 0
// when none starts there: a CR takes the byte behind it along, whatever it
// is, so that "A" CR "XB" holds the lines "A" and "B". That is 2 even where
// `bytes` stop at the CR, the byte behind being one not read yet, or none
// at the end of the data.
// REQUIRES: at < bytes.size(), and `at` stands in a line's text.
constexpr size_t LogLineEndLength(std::string_view bytes, size_t at) {
  return StartsLineEnd(bytes[at]) ? 2 : 0;
}

// Returns the bytes that the line end at `at` of a text file takes, 0 when
// none starts there: a CR, and an LF right behind it ("A" CR LF "B"); an LF
// anywhere else is an ordinary byte. kLineEndOpen where `bytes` stop at the
// CR.
// REQUIRES: at < bytes.size(), and `at` stands in a line's text.
constexpr size_t TextLineEndLength(std::string_view bytes, size_t at) {
  if (!StartsLineEnd(bytes[at])) {
    return 0;
  }
  if (at + 1 == bytes.size()) {
    return kLineEndOpen;
  }
  return bytes[at + 1] == kLf ? 2 : 1;
}

// Returns the text of a download log line without a 1Ah that ends it: "AB"
// 1Ah gives "AB"; "A" 1Ah "B" stays as it is.
constexpr std::string_view LogLineText(std::string_view text) {
  if (!text.empty() && text.back() == kEndMark) {
    text.remove_suffix(1);
  }
  return text;
}

// Returns whether the data of a text file ends at `byte`: the end-of-file
// mark ends it, and no line reaches past it.
constexpr bool EndsTextData(char byte) {
  return byte == kEndMark;
}

// Returns whether `byte`, standing behind the last line end of a text file,
// makes a last line that CountLines counts: every byte but LF does, so that
// "A" CR LF LF holds one line and "A" CR LF "B" two.
constexpr bool CountsAsLastLine(char byte) {
  return byte != kLf;
}

}  // namespace vorlix

#endif  // VORLIX_SUPPORT_LINE_END_H_
