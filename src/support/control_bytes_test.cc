#include "support/control_bytes.h"

#include <gtest/gtest.h>

#include <string>

namespace vorlix {
namespace {

using namespace std::string_literals;

TEST(EscapeControlBytes, SpellsOutControlBytesAndKeepsTheRest) {
  struct Case {
    std::string text;
    std::string shown;
  };
  const Case kCases[] = {
      {"download.log", "download.log"},
      {"", ""},
      {"\x1B[2J\x07\r", "\\x1B[2J\\x07\\x0D"},
      {"a\0b"s, "a\\x00b"},
      {"\x1F\x20\x7E\x7F", "\\x1F \x7E\\x7F"},   // 20h and 7Eh stay
      {"\x80\xFF\xC3\xA9", "\x80\xFF\xC3\xA9"},  // bytes from 80h on stay
      {"\\x1B", "\\x1B"},                        // a backslash stays as it is
      {"\n\t", "\\x0A\\x09"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(c.shown, EscapeControlBytes(c.text)) << c.shown;
  }
}

}  // namespace
}  // namespace vorlix
