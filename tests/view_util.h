// Helpers for the tests of the viewer: the bulletins that every view is
// tried on, and a page of vorlix-view --html read back the way a browser's
// parser reads it, written apart from the code that makes the page so that
// a test can hold one against the other.
#ifndef VORLIX_TESTS_VIEW_UTIL_H_
#define VORLIX_TESTS_VIEW_UTIL_H_

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorlix::testing {

// Returns a bulletin with every byte value but 1Ah (the mark would end the
// text) around and inside colour codes: "@X" + byte + "F@X0" + byte + byte.
std::string EveryByteBulletin();

// Returns the name and the bytes of each golden bulletin in tests/golden/,
// the files without "_view" in their names, in no fixed order.
std::vector<std::pair<std::string, std::string>> GoldenBulletins();

// What a page holds.
struct PageReading {
  std::string problem;            // why the page could not be read, or ""
  std::vector<std::string> tags;  // every tag, "<span class=\"a0E\">", in order
  std::string title;              // the title's text, entities decoded
  std::string preText;            // the pre's text, tags out, entities decoded
};

// Reads `page`: each "<" starts a tag that ends at the next ">", the text
// of a style element is taken as it stands up to "</style>", and elsewhere
// the entities &amp; &lt; &gt; &quot; &apos; &#N; and &#xH; are decoded. As
// the HTML parser does, a line end right after <pre> is dropped. A "<"
// without its ">", any other "&", a page with no pre or with two, and a
// "<pre" or "<title" tag with attributes are problems.
PageReading ReadPage(std::string_view page);

// Returns the tags of `reading` that are not those of a colour span
// ("<span class=\"a0E\">", "</span>"), in order.
std::vector<std::string> FrameTags(const PageReading& reading);

// Returns the tags that frame every page, from "<!DOCTYPE html>" to
// "</html>", in order.
std::vector<std::string> PageFrameTags();

}  // namespace vorlix::testing

#endif  // VORLIX_TESTS_VIEW_UTIL_H_
