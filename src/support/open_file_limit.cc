#include "support/open_file_limit.h"

#include <sys/resource.h>

#include <algorithm>

#include "support/posix/posix.h"

namespace vorlix {
namespace {

// One more than the largest descriptor a file handle (int16_t) holds.
constexpr int64_t kHandleNumbers = int64_t{1} << 15;

}  // namespace

void RaiseOpenFileLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == limit.rlim_max) {
    return;
  }
  rlimit raised = limit;
  raised.rlim_cur = limit.rlim_max;
  if (setrlimit(RLIMIT_NOFILE, &raised) == 0) {
    return;
  }
  // A hard limit above what the kernel allows a process (an unlimited
  // one): the numbers a file handle holds are all a run can use anyway.
  raised.rlim_cur = std::max<rlim_t>(
      limit.rlim_cur,
      std::min<rlim_t>(limit.rlim_max, static_cast<rlim_t>(kHandleNumbers)));
  (void)setrlimit(RLIMIT_NOFILE, &raised);
}

int64_t DescriptorsLeft() {
  rlimit limit{};
  int64_t numbers = kHandleNumbers;
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      static_cast<int64_t>(limit.rlim_cur) < numbers) {
    numbers = static_cast<int64_t>(limit.rlim_cur);
  }
  int64_t left = 0;
  for (int fd = 0; fd < numbers; ++fd) {
    left += posix::StatusFlags(fd).ok() ? 0 : 1;
  }
  return left;
}

}  // namespace vorlix
