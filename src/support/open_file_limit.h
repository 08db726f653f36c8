// How many files a run may hold open at once.
#ifndef VORLIX_SUPPORT_OPEN_FILE_LIMIT_H_
#define VORLIX_SUPPORT_OPEN_FILE_LIMIT_H_

#include <cstdint>

namespace vorlix {

// Raises the soft RLIMIT_NOFILE to the hard limit or, where the kernel caps
// that (an unlimited one), to 32,768; leaves it where it cannot.
void RaiseOpenFileLimit();

// Returns how many numbers below the soft limit and 32,768 are not open.
int64_t DescriptorsLeft();

}  // namespace vorlix

#endif  // VORLIX_SUPPORT_OPEN_FILE_LIMIT_H_
