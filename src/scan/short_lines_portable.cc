// The examiner of short lines for any processor, on 64-bit words, with
// a loop of its own. A line's words are read up to the one that holds its
// end, which for a board's lines of about 50 bytes is the seventh of
// eight: one add and one test pass over a word whose bytes all lie from
// 0Eh to 8Dh, as most words do. Then its commas are found in its first 48
// bytes, eight bytes at a time compared at once within a word, and each
// word's eight results gathered by one multiply into a mask in which bit
// i stands for byte i, whatever the processor's byte order. The line end
// is looked for first, as the next line starts behind it.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "scan/short_lines.h"
#include "scan/short_lines_loop.h"
#include "support/text/line_end.h"

namespace vorlix {
namespace {

constexpr uint64_t kOnes = 0x0101010101010101ULL;
constexpr uint64_t kLows = 0x7F7F7F7F7F7F7F7FULL;
constexpr uint64_t kHighs = 0x8080808080808080ULL;

// Returns the eight bytes at `at` as a word whose lowest byte is the first.
inline uint64_t LoadWord(const char* at) {
  uint64_t word;
  std::memcpy(&word, at, 8);
  if constexpr (std::endian::native == std::endian::big) {
    word = __builtin_bswap64(word);
  }
  return word;
}

// Returns the top bit of each byte of `word` that differs from the byte
// of `pattern`, and no other bit, given `lows`, the word's bytes without
// their top bits (word & kLows): exact for every byte, as no carry crosses
// from one byte into the next. The pattern's bytes are below 80h.
inline uint64_t OtherBytes(uint64_t word, uint64_t lows, uint64_t pattern) {
  return (((lows ^ pattern) + kLows) | word) & kHighs;
}

// Whether "(D)" starts within the first `text` bytes of `line`: the "("
// are found a word at a time, and each is looked at.
bool HasMarker(const char* line, unsigned text) {
  constexpr uint64_t kOpens = kOnes * '(';
  for (unsigned word = 0; 8 * word < text; ++word) {
    const uint64_t bytes = LoadWord(line + 8 * word);
    uint64_t opens = OtherBytes(bytes, bytes & kLows, kOpens) ^ kHighs;
    for (; opens != 0; opens &= opens - 1) {
      const unsigned at = 8 * word + (std::countr_zero(opens) >> 3);
      if (at >= text) {
        return false;
      }
      if (line[at + 1] == 'D' && line[at + 2] == ')') {
        return true;
      }
    }
  }
  return false;
}

// Returns the offset of the first CR or LF in `line` from `at` up to
// `stop`, or 64 when there is none: a byte at a time, for the rare word
// with another byte below 0Eh or one of 8Eh or more. Kept out of line, as
// are the other rare ways below: inlined into the examiner's loop, they
// take registers from it and slow it down.
[[gnu::noinline]] unsigned LineEndBetween(const char* line, unsigned at,
                                          unsigned stop) {
  for (; at < stop; ++at) {
    if (StartsLineEnd(line[at])) {
      return at;
    }
  }
  return 64;
}

// Returns the offset of the first line end in the word at offset `from`
// of `line`, given `candidates`, in which the top bit of the first byte
// that is below 0Eh or 8Eh or more is set (with bits above it that may be
// wrong); 64 when the word holds no CR or LF.
inline unsigned LineEndAmong(const char* line, unsigned from,
                             uint64_t candidates) {
  const unsigned at = from + (std::countr_zero(candidates) >> 3);
  if (StartsLineEnd(line[at])) [[likely]] {
    return at;
  }
  return LineEndBetween(line, at + 1, from + 8);
}

// The offsets of the second to fifth commas of a line.
struct CommaSpots {
  unsigned second;
  unsigned third;
  unsigned fourth;
  unsigned fifth;
};

// Returns the offsets of the second to fifth commas from `commas`, in
// which every bit from the end of the text on stands for a comma there, so
// that a missing one is found at the end; `guard` is the top bit where
// fewer than five bits may be set, so that the rest are found at 63.
inline CommaSpots FindCommas(uint64_t commas, uint64_t guard) {
  // Never 0: at least five bits are set, or the guard is.
  const auto lowest = [guard](uint64_t bits) {
    return static_cast<unsigned>(__builtin_ctzll(bits | guard));
  };
  CommaSpots spots;
  commas &= commas - 1;
  spots.second = lowest(commas);
  commas &= commas - 1;
  spots.third = lowest(commas);
  commas &= commas - 1;
  spots.fourth = lowest(commas);
  commas &= commas - 1;
  spots.fifth = lowest(commas);
  return spots;
}

// The same for a text of 60 bytes or more, which leaves fewer than five
// bits from its end on.
[[gnu::noinline]] CommaSpots FindCommasOfLongText(uint64_t commas) {
  return FindCommas(commas, uint64_t{1} << 63);
}

// Sets the date and name fields of `spot` from the commas around them, all
// four bytes at once: the second and fourth commas in the 16-bit halves of
// one word, the third and fifth in another, so that adding 1 to the first
// gives the fields' offsets and subtracting those from the second their
// sizes, none of which borrows from the next half.
// REQUIRES: c.second < c.third and c.fourth < c.fifth, all below 64.
inline void StoreFields(const CommaSpots& c, DownloadSpot& spot) {
  static_assert(offsetof(DownloadSpot, dateSize) ==
                    offsetof(DownloadSpot, dateAt) + 1 &&
                offsetof(DownloadSpot, nameAt) ==
                    offsetof(DownloadSpot, dateAt) + 2 &&
                offsetof(DownloadSpot, nameSize) ==
                    offsetof(DownloadSpot, dateAt) + 3);
  const uint32_t ats = (c.second | c.fourth << 16) + 0x00010001U;
  const uint32_t sizes = (c.third | c.fifth << 16) - ats;
  uint32_t fields = ats | sizes << 8;  // dateAt is the lowest byte
  if constexpr (std::endian::native == std::endian::big) {
    fields = __builtin_bswap32(fields);
  }
  std::memcpy(reinterpret_cast<char*>(&spot) + offsetof(DownloadSpot, dateAt),
              &fields, 4);
}

// Returns the bits of the bytes of word `word` of `line` that are not
// commas, bit 8 * word + i for byte i, and no other bit. Their top bits,
// bit 8 * i + 7 for byte i, are gathered into the top byte by a multiply
// with the sum of 1 << 7 * j for j from 0 to 7: byte i's bit, moved up by
// 7 * (7 - i), lands on bit 56 + i. No two of the 64 products meet on one
// bit, so nothing carries, and the top byte holds exactly the 8 bits.
inline uint64_t OtherThanCommas(const char* line, unsigned word) {
  constexpr uint64_t kCommas = kOnes * ',';
  constexpr uint64_t kGather = 0x0002040810204081ULL;
  const uint64_t eight = LoadWord(line + 8 * word);
  return ((OtherBytes(eight, eight & kLows, kCommas) * kGather) >> 56)
         << (8 * word);
}

}  // namespace

size_t ExamineShortLinesPortable(const char* bytes, size_t size,
                                 DownloadSpot* spots, size_t capacity,
                                 size_t& found, size_t& lines) {
  constexpr unsigned kNoEnd = 64;
  // The commas are looked for in the first 48 bytes, and in the last 16
  // only where the fifth comma is not among the first 48, which is rare.
  constexpr unsigned kCommaWords = 6;
  const char* line = bytes;
  const char* const end = bytes + size;
  DownloadSpot* spot = spots;
  size_t left = capacity;
  for (; left != 0 && line != end; --left) {
    unsigned length = kNoEnd;
    // Reads word `word` of the line; returns whether it holds the line
    // end, whose offset it then sets in `length`.
    const auto lookAt = [&](unsigned word) {
      const uint64_t eight = LoadWord(line + 8 * word);
      // With 72h added to each byte, a byte from 0Eh to 8Dh reaches 80h
      // and carries nothing into the next: a word of such bytes only, as
      // most words of a line are, keeps every top bit. Otherwise the top
      // bit of the first other byte is clear, CR and LF among them.
      const uint64_t candidates = ~(eight + kOnes * 0x72) & kHighs;
      if (candidates == 0) {
        return false;
      }
      length = LineEndAmong(line, 8 * word, candidates);
      return length != kNoEnd;
    };
    (void)(lookAt(0) || lookAt(1) || lookAt(2) || lookAt(3) || lookAt(4) ||
           lookAt(5) || lookAt(6) || lookAt(7));
    // Bit i is set where byte i is not a comma, for the words looked at;
    // the bytes of the others count as commas.
    uint64_t others = 0;
    for (unsigned word = 0; word < kCommaWords; ++word) {
      others |= OtherThanCommas(line, word);
    }
    const size_t available = static_cast<size_t>(end - line);
    if (length == kNoEnd ||
        (length + size_t{1} >= available &&
         (length >= available || line[length] == kCr))) {
      // No line end among the first 64 bytes, one past the end of the
      // bytes, or a CR that is their last byte, whose next byte is not
      // here yet.
      break;
    }
    // The byte behind the line end is always within reach: at most 65
    // bytes from the line's start.
    const size_t step = LineEndStep(line + length);
    unsigned text = length;
    if (length > 0 && line[length - 1] == kEndMark) {
      --text;
    }
    // Every bit from the end of the text on stands for a comma there, so
    // that a missing one is found at the end. Up to 59 bytes of text leave
    // five such bits at least.
    const auto findCommas = [&] {
      const uint64_t commas = ~others | (~uint64_t{0} << text);
      return text <= 59 ? FindCommas(commas, 0) : FindCommasOfLongText(commas);
    };
    CommaSpots c = findCommas();
    if (c.fifth >= 8 * kCommaWords && text > 8 * kCommaWords) [[unlikely]] {
      for (unsigned word = kCommaWords; word < 8; ++word) {
        others |= OtherThanCommas(line, word);
      }
      c = findCommas();
    }
    // A board writes the marker as the fourth field, where one compare
    // finds it; anywhere else each "(" of the text is looked at.
    if ((c.third + 4 <= text && IsMarker(line + c.third + 1)) ||
        HasMarker(line, text)) {
      spot->lineAt = static_cast<uint32_t>(line - bytes);
      if (c.fourth < text) [[likely]] {
        StoreFields(c, *spot);
      } else {
        const bool hasDate = c.second < text;
        spot->dateAt = static_cast<uint8_t>(hasDate ? c.second + 1 : 0);
        spot->dateSize =
            static_cast<uint8_t>(hasDate ? c.third - c.second - 1 : 0);
        spot->nameAt = 0;
        spot->nameSize = 0;
      }
      ++spot;
    }
    line += length + step;
  }
  found = static_cast<size_t>(spot - spots);
  lines = capacity - left;
  return static_cast<size_t>(line - bytes);
}

}  // namespace vorlix
