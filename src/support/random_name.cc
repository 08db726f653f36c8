#include "support/random_name.h"

#include <sys/random.h>

#include <cerrno>

namespace vorlix {

std::string RandomLetters(size_t count) {
  static constexpr char kLetters[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  constexpr unsigned kAlphabet = sizeof kLetters - 1;
  // Bytes from 252 on are drawn again, so that each letter stands for
  // seven byte values, none for more.
  constexpr unsigned kLastFair = 256 / kAlphabet * kAlphabet;
  std::string letters;
  unsigned char bytes[32];
  while (letters.size() < count) {
    const ssize_t got = getrandom(bytes, sizeof bytes, 0);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0) {
      if (got == 0) {
        errno = EIO;
      }
      return {};
    }
    for (ssize_t i = 0; i < got && letters.size() < count; ++i) {
      if (bytes[i] < kLastFair) {
        letters.push_back(kLetters[bytes[i] % kAlphabet]);
      }
    }
  }
  return letters;
}

}  // namespace vorlix
