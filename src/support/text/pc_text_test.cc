#include "support/text/pc_text.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <set>
#include <string_view>

namespace vorlix {
namespace {

TEST(AttributeSequence, MapsPcColoursToAnsi) {
  struct Case {
    uint8_t attribute;
    const char* expected;
  };
  const Case kCases[] = {
      {0x07, "\x1b[0m"},         // the terminal's own colours
      {0x0A, "\x1b[0;92;40m"},   // light green
      {0x0C, "\x1b[0;91;40m"},   // light red
      {0x0F, "\x1b[0;97;40m"},   // white
      {0x1E, "\x1b[0;93;44m"},   // yellow on blue
      {0x4F, "\x1b[0;97;41m"},   // white on red
      {0xF0, "\x1b[0;30;107m"},  // black on white
      {0x00, "\x1b[0;30;40m"},   // black on black is not the default
      {0x17, "\x1b[0;37;44m"},   // light grey on blue is not the default
      {0x87, "\x1b[0;37;100m"},  // light grey on dark grey
      {0x03, "\x1b[0;36;40m"},   // cyan
      {0x06, "\x1b[0;33;40m"},   // brown
      {0x65, "\x1b[0;35;43m"},   // magenta on brown
      {0x2B, "\x1b[0;96;42m"},   // light cyan on green
      {0x39, "\x1b[0;94;46m"},   // light blue on cyan
      {0xDC, "\x1b[0;91;105m"},  // light red on light magenta
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(c.expected, AttributeSequence(c.attribute))
        << "attribute " << static_cast<int>(c.attribute);
  }
}

TEST(Cp437ToUtf8, GivesTheCharacterOfEachByte) {
  struct Case {
    unsigned char byte;
    const char* expected;
  };
  const Case kCases[] = {
      {0x00, " "},             // a blank cell
      {0x01, "\xE2\x98\xBA"},  // U+263A white smiling face
      {0x0A, "\xE2\x97\x99"},  // U+25D9 inverse white circle
      {0x1B, "\xE2\x86\x90"},  // U+2190 leftwards arrow
      {0x20, " "},
      {0x41, "A"},
      {0x7E, "~"},
      {0x7F, "\xE2\x8C\x82"},  // U+2302 house
      {0x80, "\xC3\x87"},      // U+00C7 C with cedilla
      {0x9E, "\xE2\x82\xA7"},  // U+20A7 peseta sign
      {0xB3, "\xE2\x94\x82"},  // U+2502 box vertical
      {0xC4, "\xE2\x94\x80"},  // U+2500 box horizontal
      {0xC5, "\xE2\x94\xBC"},  // U+253C box cross
      {0xCD, "\xE2\x95\x90"},  // U+2550 double horizontal
      {0xDA, "\xE2\x94\x8C"},  // U+250C box down and right
      {0xD9, "\xE2\x94\x98"},  // U+2518 box up and left
      {0xE1, "\xC3\x9F"},      // U+00DF sharp s
      {0xE6, "\xC2\xB5"},      // U+00B5 micro sign
      {0xFE, "\xE2\x96\xA0"},  // U+25A0 black square
      {0xFF, "\xC2\xA0"},      // U+00A0 no-break space
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(c.expected, Cp437ToUtf8(c.byte))
        << "byte " << static_cast<int>(c.byte);
  }
}

// Returns the code point of `text` if it is exactly one well-formed UTF-8
// character, or -1.
int32_t SingleCodePoint(std::string_view text) {
  if (text.empty()) {
    return -1;
  }
  const unsigned char lead = static_cast<unsigned char>(text[0]);
  // For each length: the lead byte's mask and pattern, and the smallest code
  // point that needs that length (anything lower is overlong).
  struct Form {
    unsigned char mask;
    unsigned char pattern;
    size_t length;
    int32_t smallest;
  };
  const Form kForms[] = {{0x80, 0x00, 1, 0x0},
                         {0xE0, 0xC0, 2, 0x80},
                         {0xF0, 0xE0, 3, 0x800},
                         {0xF8, 0xF0, 4, 0x10000}};
  const Form* form = nullptr;
  for (const Form& f : kForms) {
    if ((lead & f.mask) == f.pattern) {
      form = &f;
      break;
    }
  }
  if (form == nullptr) {
    return -1;
  }
  const size_t length = form->length;
  const int32_t smallest = form->smallest;
  int32_t point = lead & static_cast<unsigned char>(~form->mask);
  if (text.size() != length) {
    return -1;
  }
  for (size_t i = 1; i < length; ++i) {
    const unsigned char next = static_cast<unsigned char>(text[i]);
    if ((next & 0xC0) != 0x80) {
      return -1;
    }
    point = (point << 6) | (next & 0x3F);
  }
  if (point < smallest || point > 0x10FFFF ||
      (point >= 0xD800 && point <= 0xDFFF)) {
    return -1;
  }
  return point;
}

TEST(Cp437ToUtf8, EveryByteGivesOnePrintableCharacter) {
  std::set<int32_t> seen;
  for (int byte = 0; byte < 256; ++byte) {
    const std::string_view utf8 = Cp437ToUtf8(static_cast<unsigned char>(byte));
    const int32_t point = SingleCodePoint(utf8);
    ASSERT_GE(point, 0) << "byte " << byte;
    for (char c : utf8) {
      const unsigned char u = static_cast<unsigned char>(c);
      EXPECT_TRUE(u >= 0x20 && u != 0x7F) << "byte " << byte;
    }
    EXPECT_FALSE(point >= 0x80 && point < 0xA0) << "byte " << byte;  // C1
    if (byte >= 0x20 && byte < 0x7F) {
      EXPECT_EQ(byte, point) << "ASCII byte " << byte;
    }
    // Only 00h shares its character, the space, with another byte.
    if (byte != 0) {
      EXPECT_TRUE(seen.insert(point).second) << "byte " << byte;
    }
  }
}

}  // namespace
}  // namespace vorlix
