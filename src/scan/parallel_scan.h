// Splitting a large log into line-aligned ranges that threads scan at once.
#ifndef VORLIX_SCAN_PARALLEL_SCAN_H_
#define VORLIX_SCAN_PARALLEL_SCAN_H_

#include <cstdint>
#include <string_view>
#include <vector>

#include "support/process/threads.h"

namespace vorlix {

// Logs below this take one scan thread; VORLIX_THREAD_MIN_BYTES sets another.
inline constexpr int64_t kThreadMinBytes = int64_t{64} << 20;

// Returns 1 below kThreadMinBytes, else UsableThreads() (at most kMostThreads).
int ScanThreadCount(int64_t logSize);

// Returns the start of the line behind the first line end at or after `from`,
// or npos if it lies past `bytes` or is a CR ending them ("A" CR, 0: npos).
size_t LineStartBehind(std::string_view bytes, size_t from);

// Returns `count` + 1 bounds of `fd` at line starts; {0, size} if unreadable.
std::vector<int64_t> SplitLogIntoRanges(int fd, int64_t size, int count);

}  // namespace vorlix

#endif  // VORLIX_SCAN_PARALLEL_SCAN_H_
