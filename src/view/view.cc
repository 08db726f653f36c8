/*
 * Splits a bulletin into pieces and renders each one into the text that a TextView gathers.
 * ViewBulletin runs the loop: NextPiece takes a piece and advances the offset, and ViewPiece
 * appends its rendering. The flag `coloured` links the steps, set by a colour code and cleared by
 * EndViewLine once the reset is written.
 */
#include "view/view.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "support/text/pc_text.h"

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
  // The length test comes first, so a code cut short by the end is never read past it; `at` must
  // not exceed the size, or the subtraction wraps.
  if (bytes.size() - at < 4 || bytes[at] != '@' || bytes[at + 1] != 'X') {
    return -1;
  }
  const int background = HexValue(bytes[at + 2]);
  const int foreground = HexValue(bytes[at + 3]);
  if (background < 0 || foreground < 0) {
    return -1;
  }
  // "@X4b" gives 4 * 16 + 11 = 75, which is 4Bh.
  return background * 16 + foreground;
}

}  // namespace

Piece NextPiece(std::string_view bytes, size_t& at) {
  if (at >= bytes.size() || bytes[at] == kEndOfFile) {
    return Piece{};
  }
  const char byte = bytes[at];
  if (byte == kCr || byte == kLf) {
    at += byte == kCr && at + 1 < bytes.size() && bytes[at + 1] == kLf ? 2 : 1;
    return Piece{PieceLineEnd, 0};
  }
  const int attribute = CodeAt(bytes, at);
  if (attribute >= 0) {
    at += 4;
    return Piece{PieceCode, static_cast<uint8_t>(attribute)};
  }
  // Only one byte is taken, so in "@@X0E" the first "@" is text and the next call finds the code.
  ++at;
  return Piece{PieceText, static_cast<uint8_t>(byte)};
}

void ViewPiece(TextView& view, Piece piece) {
  if (piece.kind == PieceLineEnd) {
    EndViewLine(view);
    view.out.push_back('\n');
  } else if (piece.kind == PieceCode) {
    if (view.colour) {
      const std::string sequence = AttributeSequence(piece.value);
      view.out += sequence;
      // A code whose sequence is the reset itself leaves nothing for EndViewLine to undo.
      view.coloured = sequence != kResetColours;
    }
  } else if (piece.kind == PieceText) {
    view.out += Cp437ToUtf8(piece.value);
  }
}

void EndViewLine(TextView& view) {
  if (view.coloured) {
    view.out += kResetColours;
    view.coloured = false;
  }
}

std::string ViewBulletin(std::string_view bytes, bool colour) {
  TextView view;
  view.colour = colour;
  view.out.reserve(bytes.size() * 2);
  size_t at = 0;
  for (Piece piece = NextPiece(bytes, at); piece.kind != PieceEnd;
       piece = NextPiece(bytes, at)) {
    ViewPiece(view, piece);
  }
  // The last line may have no line end, so its reset is added here.
  EndViewLine(view);
  return std::move(view.out);
}

}  // namespace vorlix
