// A bulletin as a caller sees it: code page 437 text with "@X" colour codes
// ("@X0E" is yellow on black: background, then foreground, as two hex
// digits) and CR LF line ends, turned into UTF-8 text for a terminal.
#ifndef VORLIX_VIEW_VIEW_H_
#define VORLIX_VIEW_VIEW_H_

#include <string>
#include <string_view>

namespace vorlix {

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

}  // namespace vorlix

#endif  // VORLIX_VIEW_VIEW_H_
