#include "view/view.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "support/pc_text.h"

namespace vorlix {

namespace {

constexpr char kCr = '\r';
constexpr char kLf = '\n';
constexpr char kEndOfFile = '\x1A';

// Returns the value of the hex digit `byte`, or -1.
int HexValue(char byte) {
  const unsigned char u = static_cast<unsigned char>(byte);
  if (u >= '0' && u <= '9') {
    return u - '0';
  }
  if (u >= 'A' && u <= 'F') {
    return u - 'A' + 10;
  }
  if (u >= 'a' && u <= 'f') {
    return u - 'a' + 10;
  }
  return -1;
}

// Returns the attribute of the colour code at `at` ("@X1E" gives 1Eh), or
// -1 when no well-formed code starts there.
int CodeAt(std::string_view bytes, size_t at) {
  if (bytes.size() - at < 4 || bytes[at] != '@' || bytes[at + 1] != 'X') {
    return -1;
  }
  const int background = HexValue(bytes[at + 2]);
  const int foreground = HexValue(bytes[at + 3]);
  if (background < 0 || foreground < 0) {
    return -1;
  }
  return background * 16 + foreground;
}

}  // namespace

std::string ViewBulletin(std::string_view bytes, bool colour) {
  std::string out;
  out.reserve(bytes.size() * 2);
  bool coloured = false;  // the colours differ from the terminal's default
  auto endColours = [&out, &coloured]() {
    if (coloured) {
      out += kResetColours;
      coloured = false;
    }
  };
  size_t i = 0;
  while (i < bytes.size()) {
    const char byte = bytes[i];
    if (byte == kEndOfFile) {
      break;
    }
    if (byte == kCr || byte == kLf) {
      endColours();
      out.push_back('\n');
      i += byte == kCr && i + 1 < bytes.size() && bytes[i + 1] == kLf ? 2 : 1;
      continue;
    }
    const int attribute = CodeAt(bytes, i);
    if (attribute >= 0) {
      if (colour) {
        const std::string sequence =
            AttributeSequence(static_cast<uint8_t>(attribute));
        out += sequence;
        coloured = sequence != kResetColours;
      }
      i += 4;
      continue;
    }
    out += Cp437ToUtf8(static_cast<unsigned char>(byte));
    ++i;
  }
  endColours();
  return out;
}

}  // namespace vorlix
