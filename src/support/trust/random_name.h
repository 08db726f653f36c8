// Random letters for file names no other process may foresee: the one maker.
#ifndef VORLIX_SUPPORT_TRUST_RANDOM_NAME_H_
#define VORLIX_SUPPORT_TRUST_RANDOM_NAME_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "support/posix/posix.h"

namespace vorlix {

// The letters RandomLetters draws from.
inline constexpr std::string_view kRandomLetterSet =
    "0123456789abcdefghijklmnopqrstuvwxyz";

// Returns `count` bytes of "0"-"9" and "a"-"z", equally likely, from getrandom
// (which waits only until the pool is first filled), or its error (EIO where
// the kernel gives no random bits).
posix::Result<std::string> RandomLetters(size_t count);

}  // namespace vorlix

#endif  // VORLIX_SUPPORT_TRUST_RANDOM_NAME_H_
