#include "support/text/control_bytes.h"

#include <gtest/gtest.h>

#include <string>

namespace vorlix {
namespace {

using namespace std::string_literals;

TEST(EscapeBytes, SpellsOutTheBytesOfEachSetAndKeepsTheRest) {
  struct Case {
    std::string text;
    std::string controls;  // as a diagnostic line shows it
    std::string report;    // as the check's report shows it
  };
  const Case kCases[] = {
      {"download.log", "download.log", "download.log"},
      {"", "", ""},
      {"\x1B[2J\x07\r", "\\x1B[2J\\x07\\x0D", "\\x1B[2J\\x07\\x0D"},
      {"a\0b"s, "a\\x00b", "a\\x00b"},
      {"\x1F\x20\x7E\x7F", "\\x1F \x7E\\x7F", "\\x1F \x7E\\x7F"},
      // 80h and 9Fh bound the C1 controls; A0h on is code page 437 text.
      {"\x80\x9F\xA0\xFF",
       "\\x80\\x9F\xA0\xFF",
       "\\x80\\x9F\\xA0\\xFF"},
      // A C1 CSI, and an OSC sequence ended by BEL and by the C1 ST.
      {"\x9B" "2J", "\\x9B" "2J", "\\x9B" "2J"},
      {"\x1B]0;x\x07", "\\x1B]0;x\\x07", "\\x1B]0;x\\x07"},
      {"\x9D" "0;x\x9C", "\\x9D" "0;x\\x9C", "\\x9D" "0;x\\x9C"},
      {"\xC3\xA9", "\xC3\xA9", "\\xC3\\xA9"},  // UTF-8 e acute
      // A backslash and a quote stay in a diagnostic, not in the report.
      {"\\x1B\"", "\\x1B\"", "\\x5Cx1B\\x22"},
      {"\n\t", "\\x0A\\x09", "\\x0A\\x09"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(c.controls, EscapeBytes(c.text, EscapedBytes::Controls))
        << c.controls;
    EXPECT_EQ(c.controls, EscapeControlBytes(c.text)) << c.controls;
    EXPECT_EQ(c.report, EscapeBytes(c.text, EscapedBytes::AllButPrintableAscii))
        << c.report;
  }
}

}  // namespace
}  // namespace vorlix
