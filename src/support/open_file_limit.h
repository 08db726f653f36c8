// The number of files a run may hold open at once: the soft limit, raised
// to the hard limit at the start, and the descriptor numbers that a file
// handle can hold.
#ifndef VORLIX_SUPPORT_OPEN_FILE_LIMIT_H_
#define VORLIX_SUPPORT_OPEN_FILE_LIMIT_H_

#include <cstdint>

namespace vorlix {

// Raises the soft limit of open files (RLIMIT_NOFILE) to the hard limit,
// or as near it as the kernel lets (fs.nr_open caps a hard limit of
// "unlimited"). Leaves it as it was where it cannot.
void RaiseOpenFileLimit();

// Returns how many descriptors this process can still open: the numbers
// below the soft limit, and below 32,768 (the largest a file handle holds,
// plus one), that no open descriptor takes.
int64_t DescriptorsLeft();

}  // namespace vorlix

#endif  // VORLIX_SUPPORT_OPEN_FILE_LIMIT_H_
