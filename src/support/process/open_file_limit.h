// How many files a run may hold open at once.
#ifndef VORLIX_SUPPORT_PROCESS_OPEN_FILE_LIMIT_H_
#define VORLIX_SUPPORT_PROCESS_OPEN_FILE_LIMIT_H_

#include <cstdint>

namespace vorlix {

// Raises the soft RLIMIT_NOFILE to the hard limit, or to fs.nr_open where
// the kernel caps that.
void RaiseOpenFileLimit();

// The descriptors the process can still open below the soft limit.
int64_t DescriptorsLeft();

}  // namespace vorlix

#endif  // VORLIX_SUPPORT_PROCESS_OPEN_FILE_LIMIT_H_
