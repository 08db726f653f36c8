/*
 * Copies text byte by byte, writing each byte that the chosen set covers as a backslash, an x and
 * two upper-case hex digits.
 */
#include "support/text/control_bytes.h"

namespace vorlix {
namespace {

bool Escaped(unsigned char byte, EscapedBytes which) {
  if (which == EscapedBytes::Controls) {
    return byte < 0x20 || (byte >= 0x7F && byte <= 0x9F);
  }
  return byte < 0x20 || byte >= 0x7F || byte == '"' || byte == '\\';
}

}  // namespace

std::string EscapeBytes(std::string_view text, EscapedBytes which) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string shown;
  shown.reserve(text.size());
  for (const char c : text) {
    // Where char is signed, 9Bh would be negative and index kHex out of range.
    const auto byte = static_cast<unsigned char>(c);
    if (Escaped(byte, which)) {
      shown += "\\x";
      shown += kHex[byte >> 4];
      shown += kHex[byte & 15];
    } else {
      shown += c;
    }
  }
  return shown;
}

std::string EscapeControlBytes(std::string_view text) {
  return EscapeBytes(text, EscapedBytes::Controls);
}

}  // namespace vorlix
