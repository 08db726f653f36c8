#include "view/palette.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/text/pc_text.h"

namespace vorlix {
namespace {

// Returns the numbers of the SGR sequence `sequence` ("\x1b[0;93;44m" gives
// 0, 93 and 44).
std::vector<int> SgrNumbers(const std::string& sequence) {
  std::vector<int> numbers;
  int number = 0;
  for (size_t i = 2; i < sequence.size(); ++i) {
    if (sequence[i] == ';' || sequence[i] == 'm') {
      numbers.push_back(number);
      number = 0;
    } else {
      number = number * 10 + (sequence[i] - '0');
    }
  }
  return numbers;
}

// The page and the terminal show one colour for each number: the SGR colour
// that the terminal view gives a nibble (red 1, green 2, blue 4; bright in
// 90 to 97 and 100 to 107) has the primaries that the palette's colour has
// on, and is bright where the palette's is. This is what a table in the
// wrong order, red and blue swapped, breaks.
TEST(PcColours, AreTheColoursTheTerminalViewNames) {
  for (uint32_t nibble = 0; nibble < 16; ++nibble) {
    const uint32_t rgb = kPcColours[nibble];
    const bool bright = nibble >= 8;
    // A primary is on above 0x00 in a dark colour (brown's green is 0x55)
    // and above 0x55 in a bright one.
    const uint32_t off = bright ? 0x55 : 0x00;
    int primaries = 0;
    primaries |= ((rgb >> 16) & 0xFF) > off ? 1 : 0;
    primaries |= ((rgb >> 8) & 0xFF) > off ? 2 : 0;
    primaries |= (rgb & 0xFF) > off ? 4 : 0;
    // As a foreground on blue, and as a background under white: neither is
    // 07h, which the terminal view writes as a plain reset.
    const std::vector<int> asForeground =
        SgrNumbers(AttributeSequence(static_cast<uint8_t>(0x10 | nibble)));
    const std::vector<int> asBackground =
        SgrNumbers(AttributeSequence(static_cast<uint8_t>(nibble << 4 | 0x0F)));
    ASSERT_EQ(3U, asForeground.size()) << nibble;
    ASSERT_EQ(3U, asBackground.size()) << nibble;
    EXPECT_EQ((bright ? 90 : 30) + primaries, asForeground[1]) << nibble;
    EXPECT_EQ((bright ? 100 : 40) + primaries, asBackground[2]) << nibble;
    // Each primary is one of the two values of its brightness.
    for (int shift = 0; shift <= 16; shift += 8) {
      const uint32_t level = (rgb >> shift) & 0xFF;
      const bool allowed = bright ? level == 0x55 || level == 0xFF
                                  : level == 0x00 || level == 0xAA ||
                                        (nibble == 6 && level == 0x55);
      EXPECT_TRUE(allowed) << nibble << " shift " << shift;
    }
  }
}

}  // namespace
}  // namespace vorlix
