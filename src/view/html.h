// A bulletin as a web page: one standalone HTML5 document in UTF-8, with no
// script and nothing loaded from elsewhere, that shows the bulletin's text
// as the plain view does, each stretch of it in the colours of its "@X"
// code, in a monospace font whose box-drawing characters meet.
#ifndef VORLIX_VIEW_HTML_H_
#define VORLIX_VIEW_HTML_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "view/view.h"

namespace vorlix {

// Returns the page of the bulletin `bytes`, titled `title`. The page's one
// pre element holds ViewBulletin(bytes, false), after a line end that the
// HTML parser drops, with "&", "<", ">" and '"' written as entities. Text
// under a colour code other than 07h is in a span of class "a" and the
// attribute in two upper-case hex digits ("a1E"); the style element gives
// each class that the page uses its colours from kPcColours. Text under
// 07h, which every line starts in as on the terminal, is in no span and
// has the page's own colours, light grey on black. `title` is read as
// UTF-8, escaped the same way; each byte that is not part of a valid UTF-8
// character, and each control character (U+0000 to U+001F, U+007F to
// U+009F), becomes U+FFFD.
std::string BulletinPage(std::string_view bytes, std::string_view title);

// BulletinPage in two passes over the pieces, for a bulletin read a piece
// at a time: the first marks the colours that the page uses, and PageHead
// gives the page up to its text; the second gives the text; kPageEnd ends
// the page.

// Light grey on black: the colours every line starts in.
inline constexpr uint8_t kDefaultAttribute = 0x07;

// The colours of the pieces so far that stand under a span.
struct PageColours {
  uint8_t current = kDefaultAttribute;  // of the line's last code
  bool used[256] = {};
};
// Marks the colour of `piece` when it is text in colours other than 07h.
void MarkPageColour(PageColours& colours, Piece piece);
// Returns the page up to and with the start of its pre element, with a
// rule for each colour that `colours` marks as used.
std::string PageHead(std::string_view title, const PageColours& colours);

// The text of the pre element, to be taken from `out` by the caller as it
// grows.
struct PageText {
  uint8_t current = kDefaultAttribute;  // of the line's last code
  uint8_t shown = kDefaultAttribute;    // of the open span; none for 07h
  std::string out;
};
// Appends the text of `piece`; PieceEnd adds nothing.
void PagePiece(PageText& text, Piece piece);
// Closes the open span, as at the end of the text.
void EndPageLine(PageText& text);

// What ends the page, behind its text.
inline constexpr std::string_view kPageEnd = "</pre>\n</body>\n</html>\n";

}  // namespace vorlix

#endif  // VORLIX_VIEW_HTML_H_
