#include "support/text/number_mask.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Inputs the program itself never passes get these results:
// - A mask longer than 46 characters, or one holding a character outside
//   the mask language (a lone "$" or "*", "$$" or "**" anywhere but at the
//   front, a "+" not in first place, any other byte), gives a text of "%"
//   as wide as the mask.
// - An empty number text has no sign slot and reads like " ": a
//   non-negative number with no integer digits and no fraction.
// - An exponent moves the point before formatting: " 1.5E+02" reads as
//   " 150" and " 1.5E-02" as " .015". Characters move as they stand,
//   spaces included. An exponent part whose sign is not followed by two
//   decimal digits counts as exponent 0; bytes behind the two digits, and
//   behind a second "." in the fraction, are ignored.
// - Integer digits and fraction digits are 8-bit counters like the mask's:
//   a part of more than 255 characters wraps its count modulo 256, and only
//   that many characters from the start of the part are placed.

namespace vorlix {
namespace {

// A mask can have no more characters than the result can hold.
constexpr size_t kMaxMaskWidth = 46;

// What the mask asks for. The counters are 8 bits wide; a mask of at most
// 46 characters cannot wrap them.
struct MaskLayout {
  uint8_t decimalPlaces = 0;
  uint8_t integerPositions = 0;
  uint8_t commaCount = 0;
  bool pointFlag = false;
  bool plusFlag = false;
  bool dollarFlag = false;
  char fillCharacter = ' ';
};

// Reads `mask` into `layout`. Returns false when the mask holds a character
// outside the mask language.
bool ReadMask(std::string_view mask, MaskLayout& layout) {
  size_t pos = 0;
  if (mask.substr(pos).starts_with("+")) {
    layout.plusFlag = true;
    pos += 1;
  }
  if (mask.substr(pos).starts_with("$$")) {
    layout.dollarFlag = true;
    layout.integerPositions += 2;
    pos += 2;
  }
  if (mask.substr(pos).starts_with("**")) {
    layout.fillCharacter = '*';
    layout.integerPositions += 2;
    pos += 2;
    if (mask.substr(pos).starts_with("$")) {  // "**$###"
      layout.dollarFlag = true;
      pos += 1;
    }
  }
  for (; pos < mask.size(); ++pos) {
    switch (mask[pos]) {
      case '#':
        if (layout.pointFlag) {
          ++layout.decimalPlaces;
        } else {
          ++layout.integerPositions;
        }
        break;
      case ',':
        ++layout.integerPositions;
        ++layout.commaCount;
        break;
      case '.':
        layout.pointFlag = true;
        break;
      default:
        return false;
    }
  }
  return true;
}

// The parts of a number text, its characters kept as they stand.
struct NumberParts {
  bool negative = false;
  std::string integerPart;
  std::string fraction;
  int exponent = 0;
};

// The integer part and the fraction end at "." or at a byte from "D" up.
bool EndsPart(char c) {
  return c == '.' || static_cast<uint8_t>(c) >= 'D';
}

bool IsDecimalDigit(char c) {
  return c >= '0' && c <= '9';
}

// Splits " 12.5E-01" into its sign slot, "12", "5" and the exponent -1.
NumberParts ReadNumber(std::string_view number) {
  NumberParts parts;
  if (number.empty()) {
    return parts;
  }
  parts.negative = number[0] == '-';
  size_t pos = 1;
  size_t start = pos;
  while (pos < number.size() && !EndsPart(number[pos])) {
    ++pos;
  }
  parts.integerPart = number.substr(start, pos - start);
  if (pos < number.size() && number[pos] == '.') {
    start = ++pos;
    while (pos < number.size() && !EndsPart(number[pos])) {
      ++pos;
    }
    parts.fraction = number.substr(start, pos - start);
  }
  if (pos < number.size() && number[pos] != '.') {
    ++pos;  // the exponent letter
    if (pos < number.size()) {
      const bool negativeExponent = number[pos] == '-';
      ++pos;
      if (pos + 1 < number.size() && IsDecimalDigit(number[pos]) &&
          IsDecimalDigit(number[pos + 1])) {
        const int value = 10 * (number[pos] - '0') + (number[pos + 1] - '0');
        parts.exponent = negativeExponent ? -value : value;
      }
    }
  }
  return parts;
}

// Moves the point by the exponent, padding with zeros where digits run out:
// "1" and "5" with exponent 2 become "150" and "".
void ShiftByExponent(NumberParts& parts) {
  if (parts.exponent > 0) {
    const size_t shift = static_cast<size_t>(parts.exponent);
    const size_t moved = std::min(shift, parts.fraction.size());
    parts.integerPart.append(parts.fraction, 0, moved);
    parts.integerPart.append(shift - moved, '0');
    parts.fraction.erase(0, moved);
  } else if (parts.exponent < 0) {
    const size_t shift = static_cast<size_t>(-parts.exponent);
    const size_t moved = std::min(shift, parts.integerPart.size());
    const size_t keep = parts.integerPart.size() - moved;
    parts.fraction.insert(0, parts.integerPart, keep, moved);
    parts.fraction.insert(0, shift - moved, '0');
    parts.integerPart.erase(keep);
  }
}

// The result, filled from the right. When a character finds no free
// position, the leftmost character becomes "%" and this character and every
// later one are dropped.
struct ResultBuilder {
  explicit ResultBuilder(size_t width) : text(width, ' '), free(width) {}

  // REQUIRES: the result is at least one character wide.
  void Place(char c) {
    if (overflowed) {
      return;
    }
    if (free == 0) {
      text[0] = '%';
      overflowed = true;
      return;
    }
    text[--free] = c;
  }

  // While the carry is set a "9" becomes "0" and the carry stays; any other
  // byte becomes the next code and ends the carry.
  void PlaceWithCarry(char c) {
    if (carry) {
      if (c == '9') {
        c = '0';
      } else {
        c = static_cast<char>(static_cast<uint8_t>(c) + 1);
        carry = false;
      }
    }
    Place(c);
  }

  void FillFree(char fill) {
    std::fill_n(text.begin(), free, fill);
    free = 0;
  }

  std::string text;
  size_t free;
  bool overflowed = false;
  bool carry = false;
};

}  // namespace

std::string FormatUsing(std::string_view number, std::string_view mask) {
  if (mask.empty()) {
    return std::string();
  }
  MaskLayout layout;
  if (mask.size() > kMaxMaskWidth || !ReadMask(mask, layout)) {
    return std::string(mask.size(), '%');
  }
  NumberParts parts = ReadNumber(number);
  ShiftByExponent(parts);
  const uint8_t integerDigits = static_cast<uint8_t>(parts.integerPart.size());
  const uint8_t fractionDigits = static_cast<uint8_t>(parts.fraction.size());

  ResultBuilder result(mask.size());
  if (fractionDigits <= layout.decimalPlaces) {
    for (uint8_t i = fractionDigits; i < layout.decimalPlaces; ++i) {
      result.Place('0');
    }
    for (uint8_t i = fractionDigits; i > 0; --i) {
      result.Place(parts.fraction[i - 1]);
    }
  } else {
    result.carry =
        static_cast<uint8_t>(parts.fraction[layout.decimalPlaces]) >= '5';
    for (uint8_t i = layout.decimalPlaces; i > 0; --i) {
      result.PlaceWithCarry(parts.fraction[i - 1]);
    }
  }
  if (layout.pointFlag) {
    result.Place('.');
  }
  if (integerDigits > 0) {
    const bool grouping = layout.commaCount == 1;
    uint8_t groupCounter = 0;  // integer characters since the last comma
    for (uint8_t i = integerDigits; i > 0; --i) {
      if (grouping && groupCounter == 3) {
        result.Place(',');
        groupCounter = 0;
      }
      result.PlaceWithCarry(parts.integerPart[i - 1]);
      ++groupCounter;
    }
  } else if (layout.integerPositions > 0) {
    result.Place(result.carry ? '1' : '0');
    result.carry = false;
  }
  if (result.carry) {
    result.Place('1');
  }
  if (layout.dollarFlag) {
    result.Place('$');
  }
  if (parts.negative || layout.plusFlag) {
    result.Place(parts.negative ? '-' : '+');
  }
  result.FillFree(layout.fillCharacter);
  return result.text;
}

}  // namespace vorlix
