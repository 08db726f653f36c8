// Random letters for the names of files that no other process may foresee:
// the one maker of such names, drawing on the kernel's random bits.
#ifndef VORLIX_SUPPORT_RANDOM_NAME_H_
#define VORLIX_SUPPORT_RANDOM_NAME_H_

#include <cstddef>
#include <string>

#include "support/posix/posix.h"

namespace vorlix {

// Returns `count` bytes of "0" to "9" and "a" to "z", each as likely as
// any other, drawn from the kernel's random source (getrandom, which waits
// only until the kernel's pool is first filled), or the error of a kernel
// that gives no random bits (EIO where it gives none without one).
posix::Result<std::string> RandomLetters(size_t count);

}  // namespace vorlix

#endif  // VORLIX_SUPPORT_RANDOM_NAME_H_
