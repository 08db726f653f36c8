// What ends a line, in one place for every reader of lines: which bytes
// start a line end, how many bytes the line end takes given the bytes
// behind its start, and what the end-of-file mark 1Ah does. A line ends at
// a CR LF pair, at a CR alone or at an LF alone, in download logs and text
// files alike, so that files written on DOS and on Linux read the same:
//   "A" CR LF "B" LF "C" CR "D" 1Ah  gives  "A", "B", "C", "D"
// In a log a 1Ah is dropped only where it ends a line's text; in a text file
// it ends the data. Readers find a line end with FindLineEnd or
// StartsLineEnd and take its length from LineEndLength. Some keep the rule
// with bytes of their own, among them the configuration reader
// (driver/config.cc), which pairs a CR with the LF behind it a byte at a
// time, the scan counting the line ends before a misplaced mark
// (scan/scan.cc), and the viewer, apart, with its own copy.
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

// The bytes that start a line end, for the masks of a fast examiner.
inline constexpr char kLineEndBytes[] = {kCr, kLf};

// Returns whether a line end starts at `byte` where it stands in a line's
// text: it is one of kLineEndBytes. No other byte starts one, so that a
// search, or the mask of a fast examiner, may look for these bytes alone.
constexpr bool StartsLineEnd(char byte) {
  return byte == kLineEndBytes[0] || byte == kLineEndBytes[1];
}

// Returns the offset of the first byte of `bytes` at or after `from` that
// starts a line end, or npos.
inline size_t FindLineEnd(std::string_view bytes, size_t from) {
  for (size_t at = from; at < bytes.size(); ++at) {
    if (StartsLineEnd(bytes[at])) {
      return at;
    }
  }
  return std::string_view::npos;
}

// Returns the bytes that the line end at `start` takes, given the byte
// behind it as well: 2 where they are a CR and the LF right behind it, 1
// otherwise. For a reader that may read the byte behind, in one step
// without a branch: both bytes are compared at once.
// REQUIRES: StartsLineEnd(start[0]); start[1] may be read.
inline size_t LineEndStep(const char* start) {
  static constexpr char kPair[2] = {kCr, kLf};
  uint16_t pair;
  uint16_t bytes;
  std::memcpy(&pair, kPair, 2);
  std::memcpy(&bytes, start, 2);
  return 1 + static_cast<size_t>(bytes == pair);
}

// Returns the bytes that the line end at `at` takes, 0 when none starts
// there: a CR with the LF right behind it takes 2 ("A" CR LF "B"), a CR
// followed by anything else and an LF take 1, so that the next line starts
// at once ("A" CR "B", "A" LF "B"). kLineEndOpen where `bytes` stop at a
// CR: the byte behind it decides.
// REQUIRES: at < bytes.size(), and `at` stands in a line's text.
constexpr size_t LineEndLength(std::string_view bytes, size_t at) {
  if (bytes[at] == kLf) {
    return 1;
  }
  if (bytes[at] != kCr) {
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

// Returns whether `byte`, standing behind the last line end of a file,
// makes a last line that CountLines counts: every byte that starts no line
// end does, so that "A" LF "B" holds two lines and "A" CR LF one.
constexpr bool CountsAsLastLine(char byte) {
  return !StartsLineEnd(byte);
}

}  // namespace vorlix

#endif  // VORLIX_SUPPORT_LINE_END_H_
