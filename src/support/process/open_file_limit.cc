#include "support/process/open_file_limit.h"

#include <fcntl.h>
#include <sys/resource.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string_view>
#include <vector>

#include "support/posix/posix.h"

namespace vorlix {

namespace {

// The most descriptors the kernel lets one process have (fs.nr_open), or
// 0 where it does not say.
rlim_t KernelMostOpenFiles() {
  posix::Result<Descriptor> file = posix::Open("/proc/sys/fs/nr_open", O_RDONLY);
  if (!file.ok()) {
    return 0;
  }
  char text[32];
  const posix::Result<size_t> got =
      posix::ReadFullyAt(file.value.get(), text, sizeof text, 0);
  uint64_t most = 0;
  if (!got.ok() ||
      std::from_chars(text, text + got.value, most).ec != std::errc()) {
    return 0;
  }
  return static_cast<rlim_t>(most);
}

}  // namespace

void RaiseOpenFileLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 ||
      limit.rlim_cur == limit.rlim_max) {
    return;
  }
  rlimit raised = limit;
  raised.rlim_cur = limit.rlim_max;
  if (setrlimit(RLIMIT_NOFILE, &raised) == 0) {
    return;
  }
  // A hard limit above what the kernel lets a process have (an unlimited
  // one): as many as the kernel lets.
  const rlim_t most = KernelMostOpenFiles();
  if (most > limit.rlim_cur) {
    raised.rlim_cur = std::min(limit.rlim_max, most);
    (void)setrlimit(RLIMIT_NOFILE, &raised);
  }
}

int64_t DescriptorsLeft() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) {
    return 0;
  }
  const int64_t numbers =
      limit.rlim_cur == RLIM_INFINITY ||
              limit.rlim_cur > static_cast<rlim_t>(INT32_MAX)
          ? int64_t{INT32_MAX}
          : static_cast<int64_t>(limit.rlim_cur);
  // The open descriptors are the names of /proc/self/fd, less the two
  // that the listing itself holds: the folder's and its reading copy,
  // which is closed by the time the names are looked at.
  posix::Result<Descriptor> listed =
      posix::Open("/proc/self/fd", O_RDONLY | O_DIRECTORY);
  int64_t open = 0;
  if (listed.ok()) {
    const int own = listed.value.get();
    std::vector<int> seen;
    const posix::Status status =
        posix::ForEachName(own, [&seen](std::string_view name) {
          int fd = -1;
          if (std::from_chars(name.data(), name.data() + name.size(), fd)
                  .ec == std::errc()) {
            seen.push_back(fd);
          }
        });
    if (status.ok()) {
      for (const int fd : seen) {
        open += fd != own && fd < numbers && posix::StatusFlags(fd).ok() ? 1 : 0;
      }
      return numbers - open;
    }
  }
  // Without /proc: every number below the limit is tried, up to a bound
  // that keeps the count short.
  const int64_t tried = std::min<int64_t>(numbers, int64_t{1} << 16);
  for (int fd = 0; fd < tried; ++fd) {
    open += posix::StatusFlags(fd).ok() ? 1 : 0;
  }
  return tried - open;
}

}  // namespace vorlix
