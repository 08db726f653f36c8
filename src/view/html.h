// A bulletin as a web page: one standalone HTML5 document in UTF-8, with no
// script and nothing loaded from elsewhere, that shows the bulletin's text
// as the plain view does, each stretch of it in the colours of its "@X"
// code, in a monospace font whose box-drawing characters meet.
#ifndef VORLIX_VIEW_HTML_H_
#define VORLIX_VIEW_HTML_H_

#include <string>
#include <string_view>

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

}  // namespace vorlix

#endif  // VORLIX_VIEW_HTML_H_
