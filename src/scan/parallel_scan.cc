#include "scan/parallel_scan.h"

#include <algorithm>
#include <string>

#include "support/text/line_end.h"
#include "support/posix/posix.h"
#include "support/process/threads.h"

namespace vorlix {
namespace {

// Bytes read at a time while looking for a line end near a bound.
constexpr int64_t kBoundReadSize = 4096;

// Returns the first line start at or behind `from`, reading `fd`, or
// `size` when no line end follows; -1 when `fd` cannot be read.
int64_t LineStartAtOrBehind(int fd, int64_t from, int64_t size,
                            std::string& scratch) {
  // A line starts at `from` when the byte before it ends a line: an LF, or
  // a CR that no LF follows. Reading from the byte before asks just that.
  int64_t at = from - 1;
  while (at < size) {
    const int64_t want = std::min(kBoundReadSize, size - at);
    scratch.resize(static_cast<size_t>(want));
    const posix::Result<size_t> got =
        posix::ReadFullyAt(fd, scratch.data(), scratch.size(), at);
    if (!got.ok() || got.value != scratch.size()) {
      return -1;
    }
    const size_t start = LineStartBehind(scratch, 0);
    if (start != std::string_view::npos) {
      return at + static_cast<int64_t>(start);
    }
    // Read on from the last byte, which may be a CR whose LF comes next.
    if (want == 1 || at + want == size) {
      return size;
    }
    at += want - 1;
  }
  return size;
}

}  // namespace

int ScanThreadCount(int64_t logSize) {
  return logSize < ThreadMinBytes(kThreadMinBytes) ? 1 : UsableThreads();
}

size_t LineStartBehind(std::string_view bytes, size_t from) {
  const size_t end = FindLineEnd(bytes, from);
  if (end == std::string_view::npos) {
    return end;
  }
  // An LF at `from` may be the second byte of a CR LF; either way the line
  // starts behind it, which is what LineEndLength gives for an LF.
  const size_t length = LineEndLength(bytes, end);
  return length == kLineEndOpen ? std::string_view::npos : end + length;
}

std::vector<int64_t> SplitLogIntoRanges(int fd, int64_t size, int count) {
  std::vector<int64_t> bounds{0};
  std::string scratch;
  for (int k = 1; k < count; ++k) {
    const int64_t nominal = size / count * k + size % count * k / count;
    // Only the first range starts at 0, so that the others are positioned
    // by reading the byte before them.
    const int64_t from = std::max({nominal, bounds.back(), int64_t{1}});
    const int64_t bound = LineStartAtOrBehind(fd, from, size, scratch);
    if (bound < 0) {
      return {0, size};
    }
    bounds.push_back(bound);
  }
  bounds.push_back(size);
  return bounds;
}

}  // namespace vorlix
