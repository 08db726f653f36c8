#include "support/text/number_mask.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <string_view>

namespace vorlix {
namespace {

// Calls FormatUsing on heap copies of exactly the bytes of both texts, with
// no terminator behind them, so that the address sanitizer stops any read
// past the end.
std::string OnExactCopies(std::string_view number, std::string_view mask) {
  std::unique_ptr<char[]> numberCopy(new char[number.size()]);
  std::unique_ptr<char[]> maskCopy(new char[mask.size()]);
  std::copy(number.begin(), number.end(), numberCopy.get());
  std::copy(mask.begin(), mask.end(), maskCopy.get());
  return FormatUsing(std::string_view(numberCopy.get(), number.size()),
                     std::string_view(maskCopy.get(), mask.size()));
}

struct Case {
  const char* number;
  const char* mask;
  const char* expected;
};

void ExpectCases(const Case* begin, const Case* end) {
  for (const Case* c = begin; c != end; ++c) {
    EXPECT_EQ(c->expected, OnExactCopies(c->number, c->mask))
        << '"' << c->number << "\" by \"" << c->mask << '"';
  }
}

// The program passes a space and then the number with its own sign slot, so
// the integer part holds one character more than the number has digits.
TEST(FormatUsing, RightAlignsTheProgramsCounts) {
  const Case kCases[] = {
      {"  5", "###", "  5"},
      {"  30", "###", " 30"},
      {"  99", "###", " 99"},
      {"  100", "###", "%00"},  // the leading space no longer fits
      {" -12", "###", "-12"},   // the "-" is placed like a digit
      {"  0", "####", "   0"},
      {"  90", "####", "  90"},
      {"  999", "####", " 999"},
      {"  1000", "####", "%000"},
      {"  1020", "####", "%020"},
  };
  ExpectCases(std::begin(kCases), std::end(kCases));
}

TEST(FormatUsing, LaysOutTheWholeMaskLanguage) {
  const Case kCases[] = {
      {" 5", "#.##", "5.00"},
      {" 1.235", "##.##", " 1.24"},
      {" 1.999", "##.##", " 2.00"},
      {" 9.999", "#.##", "%.00"},  // the carry's "1" is one too many
      {" .5", "#.#", "0.5"},
      {" 1.5", "+##.##", " +1.50"},
      {"-1.5", "+##.##", " -1.50"},
      {"-12", "$$###", " -$12"},
      {" 1234", "$$####", " $1234"},
      {" 1234", "**####", "**1234"},
      {" 1234", "**$####", "**$1234"},
      {" 1234567", "##########,", "  1,234,567"},
      {" 1234567", "#,###,###", "  1234567"},  // two commas: no grouping
      {" 12", "#", "%"},
      {" 5", "", ""},
  };
  ExpectCases(std::begin(kCases), std::end(kCases));
}

TEST(FormatUsing, RoundsAndCarriesCharacterByCharacter) {
  const Case kCases[] = {
      {" 1.234", "#.##", "1.23"},  // "4" is below "5": no carry
      {" 1.2", "#.####", "1.2000"},
      {" 99.5", "###", "100"},  // no decimal places, carry through both 9s
      {" 99.5", "##", "%0"},
      {" .96", "#.#", "1.0"},     // no integer digits: "1" for the "0"
      {" .96", ".#", "%0"},       // no integer position: the carry's "1"
      {" 1.A5", "#.#", "1.B"},    // a non-9 takes the next code
      {"  .95", "##.#", " !.0"},  // a space (20h) becomes "!" (21h)
      {" 1.5", "#", "2"},
      {"-0.5", "##", "-1"},
  };
  ExpectCases(std::begin(kCases), std::end(kCases));
}

TEST(FormatUsing, GroupsAndOverflowsFromTheRight) {
  const Case kCases[] = {
      {" 123", "#,###", "  123"},
      {" 1234", "#,###", "1,234"},
      {" 12345", "$$#,###", "$12,345"},
      {" 1234567", "#,###", "%,567"},  // leftmost character becomes "%"
      {" 12345", "##", "%5"},
      {" 12345", "**######", "***12345"},
      {"-12345", "######", "-12345"},
      {"-12345", "#####", "%2345"},  // the sign is dropped, not the digits
      {" 1234", "+$$####", " +$1234"},
      {" 1234", "+$$##", "%1234"},
  };
  ExpectCases(std::begin(kCases), std::end(kCases));
}

// At every width from 1 to 6: the numbers of one digit after a "-", the
// largest of four digits and the smallest of five, in the form that the
// program passes (a space, then the number with its sign slot) and with
// the sign slot alone.
TEST(FormatUsing, FitsOneDigitNegativesAndFourOrFiveDigitsAtEachWidth) {
  struct WidthCase {
    const char* number;
    const char* byWidth[6];  // by "#" to "######"
  };
  const WidthCase kCases[] = {
      {" -1", {"%", "-1", " -1", "  -1", "   -1", "    -1"}},
      {" -2", {"%", "-2", " -2", "  -2", "   -2", "    -2"}},
      {" -3", {"%", "-3", " -3", "  -3", "   -3", "    -3"}},
      {" -4", {"%", "-4", " -4", "  -4", "   -4", "    -4"}},
      {" -5", {"%", "-5", " -5", "  -5", "   -5", "    -5"}},
      {" -6", {"%", "-6", " -6", "  -6", "   -6", "    -6"}},
      {" -7", {"%", "-7", " -7", "  -7", "   -7", "    -7"}},
      {" -8", {"%", "-8", " -8", "  -8", "   -8", "    -8"}},
      {" -9", {"%", "-9", " -9", "  -9", "   -9", "    -9"}},
      {"-1", {"%", "-1", " -1", "  -1", "   -1", "    -1"}},
      {"-9", {"%", "-9", " -9", "  -9", "   -9", "    -9"}},
      {" -10", {"%", "%0", "-10", " -10", "  -10", "   -10"}},
      {"  9999", {"%", "%9", "%99", "%999", " 9999", "  9999"}},
      {"  10000", {"%", "%0", "%00", "%000", "%0000", " 10000"}},
      {" 9999", {"%", "%9", "%99", "9999", " 9999", "  9999"}},
      {" 10000", {"%", "%0", "%00", "%000", "10000", " 10000"}},
  };
  for (const WidthCase& c : kCases) {
    for (size_t width = 1; width <= 6; ++width) {
      const std::string mask(width, '#');
      EXPECT_EQ(c.byWidth[width - 1], OnExactCopies(c.number, mask))
          << '"' << c.number << "\" by \"" << mask << '"';
    }
  }
}

// Exponents move the point; a malformed exponent counts as 0.
TEST(FormatUsing, MovesThePointByTheExponent) {
  const Case kCases[] = {
      {" 1.5E+01", "###", " 15"},
      {" 1.5D+01", "###", " 15"},
      {" 1.5e 03", "#####", " 1500"},  // any sign but "-" is positive
      {" 12.5E-01", "#.##", "1.25"},
      {" 1.5E-02", "#.###", "0.015"},
      {" 1.25E-01", "#.##", "0.13"},  // rounds after the move
      {"-5E+00", "##", "-5"},
      {" 1.5E", "#.#", "1.5"},
      {" 1.5E+", "#.#", "1.5"},
      {" 1.5E+1", "#.#", "1.5"},
      {" 1.5E+1x", "#.#", "1.5"},
      {" 1.5E+012", "###", " 15"},  // bytes behind two digits are ignored
      {" 1.5.7", "#.##", "1.50"},   // so is everything behind a second "."
  };
  ExpectCases(std::begin(kCases), std::end(kCases));
}

TEST(FormatUsing, ReadsAnEmptyNumberTextAsZero) {
  const Case kCases[] = {
      {"", "###", "  0"},
      {"", "+#.#", "+0.0"},
      {"", ".##", ".00"},
      {"", "", ""},
  };
  ExpectCases(std::begin(kCases), std::end(kCases));
}

TEST(FormatUsing, MarksMasksOutsideTheLanguageWithPercent) {
  const Case kCases[] = {
      {" 5", "$##", "%%%"},
      {" 5", "*##", "%%%"},
      {" 5", "##+", "%%%"},
      {" 5", "#x#", "%%%"},
      {" 5", "##$$", "%%%%"},
      {" 5", "$$$##", "%%%%%"},
      {" 5", "**$$#", "%%%%%"},
      {" 5", "+", "%"},  // in the language; the sign does not fit
  };
  ExpectCases(std::begin(kCases), std::end(kCases));

  const std::string widest(46, '#');
  EXPECT_EQ(std::string(45, ' ') + "5", OnExactCopies(" 5", widest));
  const std::string tooWide(47, '#');
  EXPECT_EQ(std::string(47, '%'), OnExactCopies(" 5", tooWide));
}

// Integer and fraction digits are counted in 8 bits: 255 characters are
// still counted right, 256 count as none and 257 as one, so only the first
// character of the part is placed.
TEST(FormatUsing, CountsPartsWithEightBitCounters) {
  EXPECT_EQ("%11", OnExactCopies(" 2" + std::string(254, '1'), "###"));
  EXPECT_EQ("  0", OnExactCopies(" 2" + std::string(255, '1'), "###"));
  EXPECT_EQ("  2", OnExactCopies(" 2" + std::string(256, '1'), "###"));
  EXPECT_EQ("0.9", OnExactCopies(" ." + std::string(256, '9') + "7", "#.#"));
}

TEST(FormatUsing, KeepsTheMasksWidthForArbitraryBytes) {
  std::mt19937 random(20240611);
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<int> numberLength(0, 80);
  std::uniform_int_distribution<int> maskLength(0, 46);
  const std::string_view kMaskBytes = "#,.+$*";
  const std::string_view kNumberBytes = " -0123456789.DE+";
  for (int round = 0; round < 5000; ++round) {
    const bool anyByte = round % 2 == 0;
    std::string number(numberLength(random), '\0');
    for (char& c : number) {
      c = anyByte ? static_cast<char>(byte(random))
                  : kNumberBytes[byte(random) % kNumberBytes.size()];
    }
    std::string mask(maskLength(random), '\0');
    for (char& c : mask) {
      c = anyByte && byte(random) < 16
              ? static_cast<char>(byte(random))
              : kMaskBytes[byte(random) % kMaskBytes.size()];
    }
    EXPECT_EQ(mask.size(), OnExactCopies(number, mask).size())
        << "round " << round;
  }
}

}  // namespace
}  // namespace vorlix
