// What ends a line, for every reader: CR LF, a CR alone or an LF alone, in logs
// and text files alike, so that DOS and Linux files read the same:
//   "A" CR LF "B" LF "C" CR "D" 1Ah  gives  "A", "B", "C", "D"
// In a log a 1Ah is dropped only where it ends a line's text; in a text file it
// ends the data. Also kept by hand in driver/config.cc, in scan/scan.cc (the
// line count before a misplaced mark) and in the viewer.
#ifndef VORLIX_SUPPORT_TEXT_LINE_END_H_
#define VORLIX_SUPPORT_TEXT_LINE_END_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace vorlix {

inline constexpr char kCr = '\r';
inline constexpr char kLf = '\n';
// The end-of-file mark.
inline constexpr char kEndMark = '\x1A';

// The most bytes one line end takes: this many from its start decide it.
inline constexpr size_t kLongestLineEnd = 2;

// The length of a line end that turns on bytes not yet at hand: read on, or
// at the data's end take the bytes up to it.
inline constexpr size_t kLineEndOpen = SIZE_MAX;

// The bytes that start a line end, for the masks of a fast examiner.
inline constexpr char kLineEndBytes[] = {kCr, kLf};

// Returns whether `byte` in a line's text starts a line end: no other does.
constexpr bool StartsLineEnd(char byte) {
  return byte == kLineEndBytes[0] || byte == kLineEndBytes[1];
}

// Returns the offset of the first line end at or after `from`, or npos.
inline size_t FindLineEnd(std::string_view bytes, size_t from) {
  for (size_t at = from; at < bytes.size(); ++at) {
    if (StartsLineEnd(bytes[at])) {
      return at;
    }
  }
  return std::string_view::npos;
}

// Returns the length of the line end at `start`, 2 for CR LF, else 1, with
// no branch.
// REQUIRES: StartsLineEnd(start[0]); start[1] may be read.
inline size_t LineEndStep(const char* start) {
  static constexpr char kPair[2] = {kCr, kLf};
  uint16_t pair;
  uint16_t bytes;
  std::memcpy(&pair, kPair, 2);
  std::memcpy(&bytes, start, 2);
  return 1 + static_cast<size_t>(bytes == pair);
}

// Returns the length of the line end at `at`: 2 for CR LF, 1 for another CR or
// an LF, 0 for none, kLineEndOpen for a CR at the end of `bytes`.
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

// Returns a log line's text without an ending 1Ah ("A" 1Ah "B" stays).
constexpr std::string_view LogLineText(std::string_view text) {
  if (!text.empty() && text.back() == kEndMark) {
    text.remove_suffix(1);
  }
  return text;
}

// Returns whether `byte` ends a text file's data: the end-of-file mark does.
constexpr bool EndsTextData(char byte) {
  return byte == kEndMark;
}

// Returns whether `byte`, behind a file's last line end, makes a last line
// that CountLines counts: any but a line end ("A" LF "B" is two lines).
constexpr bool CountsAsLastLine(char byte) {
  return !StartsLineEnd(byte);
}

}  // namespace vorlix

#endif  // VORLIX_SUPPORT_TEXT_LINE_END_H_
