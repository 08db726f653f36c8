// A bulletin as one standalone UTF-8 HTML5 page, with no script or outside
// load: the plain view's text in its "@X" colours, in a font whose boxes meet.
#ifndef VORLIX_VIEW_HTML_H_
#define VORLIX_VIEW_HTML_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "view/view.h"

namespace vorlix {

// Returns the page of `bytes` titled `title`: ViewBulletin(bytes, false) in a
// pre, &<>" as entities, text not in 07h in spans of class "a1E" (attribute
// in hex) coloured from kPcColours; in `title` bad UTF-8 and controls: U+FFFD.
std::string BulletinPage(std::string_view bytes, std::string_view title);

// BulletinPage in two passes over the pieces: colours, then text.

// Light grey on black: the colours every line starts in.
inline constexpr uint8_t kDefaultAttribute = 0x07;

// Pass one: MarkPageColour marks each colour but 07h for PageHead's rules.
struct PageColours {
  uint8_t current = kDefaultAttribute;  // of the line's last code
  bool used[256] = {};
};
void MarkPageColour(PageColours& colours, Piece piece);
// Returns the page up to its pre element's start, a rule per colour used.
std::string PageHead(std::string_view title, const PageColours& colours);

// Pass two: the pre's text, taken from `out` as it grows; PagePiece appends a
// piece (PieceEnd nothing), EndPageLine closes the open span.
struct PageText {
  uint8_t current = kDefaultAttribute;  // of the line's last code
  uint8_t shown = kDefaultAttribute;    // of the open span; none for 07h
  std::string out;
};
void PagePiece(PageText& text, Piece piece);
void EndPageLine(PageText& text);

// What ends the page, behind its text.
inline constexpr std::string_view kPageEnd = "</pre>\n</body>\n</html>\n";

}  // namespace vorlix

#endif  // VORLIX_VIEW_HTML_H_
