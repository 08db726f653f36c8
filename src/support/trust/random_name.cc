#include "support/trust/random_name.h"

#include <cerrno>

namespace vorlix {

posix::Result<std::string> RandomLetters(size_t count) {
  constexpr unsigned kAlphabet = kRandomLetterSet.size();
  // Bytes from 252 on are drawn again, so that each letter stands for
  // seven byte values, none for more.
  constexpr unsigned kLastFair = 256 / kAlphabet * kAlphabet;
  posix::Result<std::string> drawn;
  std::string& letters = drawn.value;
  unsigned char bytes[32];
  while (letters.size() < count) {
    const posix::Result<size_t> got = posix::RandomBytes(bytes, sizeof bytes);
    if (!got.ok() || got.value == 0) {
      return {{}, got.ok() ? EIO : got.error};
    }
    for (size_t i = 0; i < got.value && letters.size() < count; ++i) {
      if (bytes[i] < kLastFair) {
        letters.push_back(kRandomLetterSet[bytes[i] % kAlphabet]);
      }
    }
  }
  return drawn;
}

}  // namespace vorlix
