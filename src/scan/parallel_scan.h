// The split of a large download log into byte ranges that threads scan at
// the same time: how many threads, where each range starts (just behind a
// line end, so that every line lies wholly in one range), and running the
// work of each range on its own thread.
#ifndef VORLIX_SCAN_PARALLEL_SCAN_H_
#define VORLIX_SCAN_PARALLEL_SCAN_H_

#include <cstdint>
#include <string_view>
#include <vector>

#include "support/process/threads.h"

namespace vorlix {

// The smallest log that is scanned on more than one thread: below it the
// threads would cost more than they save. The environment variable
// VORLIX_THREAD_MIN_BYTES sets another, for tests that split small logs.
inline constexpr int64_t kThreadMinBytes = int64_t{64} << 20;

// Returns how many threads scan a log of `logSize` bytes: 1 below the
// smallest size, otherwise UsableThreads(): VORLIX_THREADS or the cores
// that the process may run on, at most kMostThreads.
int ScanThreadCount(int64_t logSize);

// Returns the offset of the first line start behind the first line end of
// `bytes` at or after `from`, counted from the front of `bytes`, or npos
// when the line end lies past them or is a CR that is their last byte, so
// that the byte behind it decides. "AB" CR LF "C" from 0 gives 4; "A" LF
// from 1 gives 2; "A" CR from 0 gives npos.
size_t LineStartBehind(std::string_view bytes, size_t from);

// Returns the `count` + 1 range bounds of the `size` bytes of the open log
// `fd`, which it reads at offsets: 0, then for each k from 1 the first line
// start at or behind k * size / count, the bound before it and 1, then
// `size`. Equal bounds give an empty range. Returns only {0, size} when the
// log cannot be read.
std::vector<int64_t> SplitLogIntoRanges(int fd, int64_t size, int count);

}  // namespace vorlix

#endif  // VORLIX_SCAN_PARALLEL_SCAN_H_
