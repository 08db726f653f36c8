// How many files a run may hold open at once.
#ifndef VORLIX_SUPPORT_PROCESS_OPEN_FILE_LIMIT_H_
#define VORLIX_SUPPORT_PROCESS_OPEN_FILE_LIMIT_H_

#include <cstdint>

namespace vorlix {

// Raises the soft RLIMIT_NOFILE to the hard limit or, where the kernel caps
// that (an unlimited one), to the kernel's most (fs.nr_open); leaves it
// where it cannot.
void RaiseOpenFileLimit();

// Returns how many more descriptors the process can open: the numbers
// below the soft limit that no open descriptor takes.
int64_t DescriptorsLeft();

}  // namespace vorlix

#endif  // VORLIX_SUPPORT_PROCESS_OPEN_FILE_LIMIT_H_
