#include "support/trust/random_name.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace vorlix {
namespace {

// The letters are those a name may hold, in the length asked for, and
// every one of the 36 comes up: a draw that skipped some, or repeated
// itself, would make the names easier to foresee.
TEST(RandomLetters, DrawsEveryLetterAndDigitAndNeverRepeats) {
  for (const size_t count : {size_t{0}, size_t{1}, size_t{12}, size_t{100}}) {
    EXPECT_EQ(count, RandomLetters(count).value.size());
  }
  std::set<char> seen;
  std::set<std::string> drawn;
  for (int k = 0; k < 200; ++k) {
    const posix::Result<std::string> draw = RandomLetters(12);
    ASSERT_TRUE(draw.ok()) << posix::ErrorText(draw.error);
    const std::string& letters = draw.value;
    ASSERT_EQ(12u, letters.size());
    for (const char c : letters) {
      ASSERT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z')) << c;
      seen.insert(c);
    }
    EXPECT_TRUE(drawn.insert(letters).second) << letters;
  }
  EXPECT_EQ(36u, seen.size());
}

}  // namespace
}  // namespace vorlix
