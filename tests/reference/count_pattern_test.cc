/*
 * Checks CountPattern against a table of short texts and patterns, then with counts too large for
 * int16_t.
 */
#include "reference/count_pattern.h"

#include <cstdint>
#include <string>
#include <string_view>

#include "gtest/gtest.h"
#include "reference/file_test_util.h"

namespace vorlix {
namespace {

TEST(CountPattern, CountsMatchesWithoutOverlap) {
  struct Case {
    std::string_view text;
    std::string_view pattern;
    int16_t count;
  };
  // In "AAAAA" the matches at 0 and 2 leave one byte, too few for a third.
  const Case kCases[] = {
      {"a,b,,c", ",", 3},
      {"AAAA", "AA", 2},
      {"AAAAA", "AA", 2},
      {"xyz", "?", 3},
      {"", ",", 0},
      {"abc", "", 0},
      {"ab", "abc", 0},
      {"abc", "abc", 1},
      {"aXcaYc", "a?c", 2},
      {"ABab", "ab", 1},  // case counts
      {"\xB3\xB3\xB3", "\xB3", 3},
      {"a?b", "?", 3},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(c.count, CountPattern(c.text, c.pattern))
        << Visible(c.text) << " / " << Visible(c.pattern);
  }
}

TEST(CountPattern, WrapsAt16Bits) {
  // 32768 is one past the largest int16_t and wraps to the smallest; 65537 is 65536 + 1, so 1
  // remains.
  EXPECT_EQ(-32768, CountPattern(std::string(32768, ','), ","));
  EXPECT_EQ(1, CountPattern(std::string(65537, ','), ","));
}

}  // namespace
}  // namespace vorlix
