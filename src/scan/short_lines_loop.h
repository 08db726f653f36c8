// The loop shared by the examiners of short lines, over the bit masks that
// each computes with its own vector width. Included only by them: each
// instance is compiled for the processor features of its examiner.
#ifndef VORLIX_SCAN_SHORT_LINES_LOOP_H_
#define VORLIX_SCAN_SHORT_LINES_LOOP_H_

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "scan/short_lines.h"
#include "support/text/line_end.h"

namespace vorlix {

// Whether "(D)" starts at one of the bytes of `line` whose bits are set in
// `opens`, each of them a "(".
inline bool MarkerAtAnOpen(const char* line, uint64_t opens) {
  for (; opens != 0; opens &= opens - 1) {
    const char* const open = line + std::countr_zero(opens);
    if (open[1] == 'D' && open[2] == ')') {
      return true;
    }
  }
  return false;
}

// Whether the bytes at `at` are "(D)": the four bytes there are compared
// at once, the fourth left out.
// REQUIRES: four bytes may be read at `at`.
inline bool IsMarker(const char* at) {
  static constexpr char kMarker[4] = {'(', 'D', ')', '\0'};
  static constexpr unsigned char kFirstThree[4] = {255, 255, 255, 0};
  uint32_t bytes;
  uint32_t marker;
  uint32_t firstThree;
  std::memcpy(&bytes, at, 4);
  std::memcpy(&marker, kMarker, 4);
  std::memcpy(&firstThree, kFirstThree, 4);
  return (bytes & firstThree) == marker;
}

// `Masks(line)` sets bit i of `ends` where line[i] starts a line end (one
// of kLineEndBytes), of `commas`
// where it is a comma, and of `markers` where "(D)" starts, for i < 64;
// `Masks::LowestBit(bits)` returns the index of the lowest set bit, or 64
// when none is.
template <class Masks>
size_t ExamineShortLinesWith(const char* bytes, size_t size,
                             DownloadSpot* spots, size_t capacity,
                             size_t& found, size_t& lines) {
  size_t at = 0;
  size_t count = 0;
  size_t examined = 0;
  for (; examined < capacity && at < size; ++examined) {
    const char* const line = bytes + at;
    const size_t available = size - at;
    const Masks masks(line);
    if (masks.ends == 0) {
      break;
    }
    const size_t length = static_cast<size_t>(__builtin_ctzll(masks.ends));
    if (length + 1 >= available &&
        (length >= available || line[length] == kCr)) {
      // A line end found past the end of the bytes, or a CR that is their
      // last byte, whose next byte is not here yet.
      break;
    }
    // The byte behind the line end is always within reach: at most 65
    // bytes from the line's start.
    const size_t step = LineEndStep(line + length);
    const size_t text = length - (length > 0 && line[length - 1] == kEndMark);
    const uint64_t inText = (uint64_t{1} << text) - 1;
    // The first five commas; every bit from the end of the text on stands
    // for a comma there, so that a missing one is found at the end, or at
    // 64 when the text is 63 bytes long.
    uint64_t commas = (masks.commas & inText) | ~inText;
    commas &= commas - 1;
    const size_t second = Masks::LowestBit(commas);
    commas &= commas - 1;
    const size_t third = Masks::LowestBit(commas);
    commas &= commas - 1;
    const size_t fourth = Masks::LowestBit(commas);
    commas &= commas - 1;
    const size_t fifth = Masks::LowestBit(commas);
    // A board writes the marker as the fourth field, where one compare
    // finds it; anywhere else each "(" of the text is looked at.
    if ((third + 4 <= text && IsMarker(line + third + 1)) ||
        masks.HasMarker(inText)) {
      DownloadSpot& spot = spots[count++];
      spot.lineAt = static_cast<uint32_t>(at);
      const bool hasDate = second < text;
      spot.dateAt = static_cast<uint8_t>(hasDate ? second + 1 : 0);
      spot.dateSize = static_cast<uint8_t>(hasDate ? third - second - 1 : 0);
      const bool hasName = fourth < text;
      spot.nameAt = static_cast<uint8_t>(hasName ? fourth + 1 : 0);
      spot.nameSize = static_cast<uint8_t>(hasName ? fifth - fourth - 1 : 0);
    }
    at += length + step;
  }
  found = count;
  lines = examined;
  return at;
}

}  // namespace vorlix

#endif  // VORLIX_SCAN_SHORT_LINES_LOOP_H_
