// The examiner of short lines for any processor: the masks are built in
// one pass over the 64 bytes, each byte setting its own bit, so that bit i
// stands for byte i whatever the processor's byte order.
#include <bit>

#include "scan/short_lines.h"
#include "scan/short_lines_loop.h"
#include "support/line_end.h"

namespace vorlix {
namespace {

struct PortableMasks {
  const char* line;
  uint64_t ends = 0;
  uint64_t commas = 0;
  uint64_t opens = 0;

  explicit PortableMasks(const char* start) : line(start) {
    for (unsigned i = 0; i < 64; ++i) {
      const char byte = start[i];
      const uint64_t bit = uint64_t{1} << i;
      ends |= byte == kLineEndBytes[0] || byte == kLineEndBytes[1] ? bit : 0;
      commas |= byte == ',' ? bit : 0;
      opens |= byte == '(' ? bit : 0;
    }
  }

  // Whether "(D)" starts at a bit of `where`: each "(" there is looked at.
  bool HasMarker(uint64_t where) const {
    return MarkerAtAnOpen(line, opens & where);
  }

  static size_t LowestBit(uint64_t bits) {
    return static_cast<size_t>(std::countr_zero(bits));
  }
};

}  // namespace

size_t ExamineShortLinesPortable(const char* bytes, size_t size,
                                 DownloadSpot* spots, size_t capacity,
                                 size_t& found, size_t& lines) {
  return ExamineShortLinesWith<PortableMasks>(
      bytes, size, spots, capacity, found, lines);
}

}  // namespace vorlix
