// A bulletin's code page 437 text, "@X" colour codes ("@X0E": background 0,
// foreground E, yellow on black) and CR LF, turned into UTF-8 for a terminal.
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
  // PieceText's byte, PieceCode's attribute ("@X1E" gives 1Eh), else 0.
  uint8_t value = 0;
};

// Returns the piece of `bytes` at `at`, moving `at` past it. A code is "@X" and
// two hex digits; anything else ("@X7", "@x0E") is text, byte by byte. At the
// end or a 1Ah it returns PieceEnd and leaves `at`, for good.
// REQUIRES: at <= bytes.size().
Piece NextPiece(std::string_view bytes, size_t& at);

// Returns `bytes` up to 1Ah in UTF-8, "\n" per line end (CR LF, CR, LF), codes
// dropped or, with `colour`, made SGR; a line left out of 07h gets "\x1b[0m"
// before its end, so each line starts and the text ends in default colours.
std::string ViewBulletin(std::string_view bytes, bool colour);

// ViewBulletin a piece at a time, the caller taking `out` as it grows.
struct TextView {
  bool colour = false;
  bool coloured = false;  // the colours differ from the terminal's default
  std::string out;
};
// ViewPiece appends a piece (PieceEnd nothing); EndViewLine a line's reset.
void ViewPiece(TextView& view, Piece piece);
void EndViewLine(TextView& view);

}  // namespace vorlix

#endif  // VORLIX_VIEW_VIEW_H_
