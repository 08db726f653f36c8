// Sixteen-bit wrap-around: the one place where a wider value is cut to the
// signed 16-bit range on purpose.
#ifndef VORLIX_SUPPORT_TEXT_WRAP16_H_
#define VORLIX_SUPPORT_TEXT_WRAP16_H_

#include <cstdint>

namespace vorlix {

// Returns `value` modulo 65,536, read back as a signed 16-bit number:
// Wrap16(32768) is -32768, Wrap16(65536) is 0.
constexpr int16_t Wrap16(int64_t value) {
  return static_cast<int16_t>(static_cast<uint16_t>(value));
}

}  // namespace vorlix

#endif  // VORLIX_SUPPORT_TEXT_WRAP16_H_
