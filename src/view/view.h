// A bulletin as a caller sees it: code page 437 text with "@X" colour codes
// ("@X0E" is yellow on black: background, then foreground, as two hex
// digits) and CR LF line ends, turned into UTF-8 text for a terminal.
#ifndef VORLIX_VIEW_VIEW_H_
#define VORLIX_VIEW_VIEW_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vorlix {

// What a piece of a bulletin is; the prefix does the scoping.
enum PieceKind : uint8_t {
  PieceText = 0,  // one byte of text
  PieceCode,      // a well-formed colour code
  PieceLineEnd,   // CR LF, a lone CR or a lone LF
  PieceEnd,       // the end of the bytes, or the 1Ah end-of-file mark
};

// One piece of a bulletin, as every view of it reads the bytes.
struct Piece {
  PieceKind kind = PieceEnd;
  // The code page 437 byte of PieceText, the attribute of PieceCode ("@X1E"
  // gives 1Eh), 0 otherwise.
  uint8_t value = 0;
};

// Returns the piece of the bulletin `bytes` that starts at `at`, and moves
// `at` past it. A colour code is "@X" and two digits of 0-9, A-F or a-f;
// anything else, a malformed code included ("@X7", "@x0E"), is text, a byte
// at a time. At the end of the bytes and at a 1Ah mark it returns PieceEnd
// and leaves `at` where it is, so that every later call returns PieceEnd.
// REQUIRES: at <= bytes.size().
Piece NextPiece(std::string_view bytes, size_t& at);

// Returns the text of the bulletin `bytes` in UTF-8, one "\n" per line end
// (CR LF, a lone CR or a lone LF), up to the first 1Ah end-of-file mark.
// Each well-formed colour code ("@X" and two digits of 0-9, A-F or a-f) is
// taken out; with `colour` it becomes the SGR sequence of its attribute.
// Anything else, a malformed code included ("@X7", "@x0E"), is shown as its
// characters. With `colour`, a line whose last code leaves colours other
// than the default (07h) gets a reset ("\x1b[0m") just before its line end,
// or at the end of the text for the last line, so that every line starts,
// and the text ends, in the terminal's default colours.
std::string ViewBulletin(std::string_view bytes, bool colour);

// ViewBulletin a piece at a time: the text of the pieces so far, to be
// taken from `out` by the caller as it grows.
struct TextView {
  bool colour = false;
  bool coloured = false;  // the colours differ from the terminal's default
  std::string out;
};
// Appends the text of `piece` to view.out; PieceEnd adds nothing.
void ViewPiece(TextView& view, Piece piece);
// Appends the reset that ends a line in colours other than the default, as
// at the end of the text.
void EndViewLine(TextView& view);

}  // namespace vorlix

#endif  // VORLIX_VIEW_VIEW_H_
