/*
 * Checks BulletinPage through the string it returns. Tables of small bulletins and titles are
 * compared with the exact markup expected, and the last test reads whole pages back and holds
 * their text against ViewBulletin. The helpers cut the pre element and the colour rules out of a
 * page by searching for literal tags, so a change to the page's frame or its line ends must be
 * matched here. Each test builds its own pages and shares no state with the others.
 */
#include "view/html.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "view/view.h"
#include "view_util.h"

namespace vorlix {
namespace {

using namespace std::string_literals;
using testing::ReadPage;

// The line end belongs to the page, not to the bulletin, so it is matched here and stays out of
// what PreBody returns.
constexpr std::string_view kPreStart = "<pre>\n";
constexpr std::string_view kPreEnd = "</pre>\n";

// Returns what the page `page` holds between "<pre>\n" and "</pre>\n", or
// "<no pre>".
std::string PreBody(const std::string& page) {
  const size_t start = page.find(kPreStart);
  const size_t end = page.rfind(kPreEnd);
  // An end tag ahead of the start tag would make the unsigned length below wrap round, so it
  // counts as no pre element.
  if (start == std::string::npos || end == std::string::npos || end < start) {
    return "<no pre>";
  }
  return page.substr(start + kPreStart.size(), end - start - kPreStart.size());
}

// Returns the lines of the page's style element that start with ".", the
// rules of its colour classes.
std::vector<std::string> ClassRules(const std::string& page) {
  std::vector<std::string> rules;
  const size_t start = page.find("<style>\n");
  const size_t end = page.find("</style>");
  // 8 is the length of "<style>\n", which puts `from` on the first line of rules. With no style
  // element the sum wraps to a small number, but the loop tests `start` before it uses `from`.
  size_t from = start + 8;
  while (start != std::string::npos && from < end) {
    const size_t lineEnd = page.find('\n', from);
    if (page[from] == '.') {
      rules.push_back(page.substr(from, lineEnd - from));
    }
    from = lineEnd + 1;
  }
  return rules;
}

TEST(BulletinPage, PutsEachStretchOfTextInTheSpanOfItsColours) {
  struct Case {
    const char* label;
    std::string bytes;
    std::string body;  // of the pre, after the line end the parser drops
  };
  // In "@X0EA@X07B" the code 0Eh writes nothing by itself; "A" opens the span a0E, and "B", under
  // 07h, needs it closed and gets none of its own. A code with no text before the next code or
  // line end therefore leaves no empty span. The code page 437 row needs the `s` suffix, since its
  // last byte is a NUL that would otherwise end the literal; that byte is shown as a space.
  const Case kCases[] = {
      {"empty file", "", ""},
      {"one coloured line", "@X0EHi\r\n", "<span class=\"a0E\">Hi</span>\n"},
      {"no code: the page's colours", "Hi\r\n", "Hi\n"},
      {"07h is the page's colours", "@X07Hi", "Hi"},
      {"back to 07h", "@X0EA@X07B", "<span class=\"a0E\">A</span>B"},
      // A span opens only once text follows its code.
      {"two codes in a row", "@X0E@X0CA", "<span class=\"a0C\">A</span>"},
      {"code at a line's end", "A@X0E\r\nB", "A\nB"},
      {"code alone on a line", "@X0E\r\nA", "\nA"},
      {"code at the very end", "A@X0E", "A"},
      {"a new colour",
       "@X0EA@X0CB",
       "<span class=\"a0E\">A</span><span class=\"a0C\">B</span>"},
      {"the same code again", "@X0EA@X0EB", "<span class=\"a0E\">AB</span>"},
      // As on the terminal, a colour ends with its line.
      {"next line starts in 07h",
       "@X0EA\r\nB\r\n",
       "<span class=\"a0E\">A</span>\nB\n"},
      {"lone CR and lone LF",
       "@X0EA\rB\n@X0CC",
       "<span class=\"a0E\">A</span>\nB\n<span class=\"a0C\">C</span>"},
      {"spaces keep their background",
       "@X1E  \r\n",
       "<span class=\"a1E\">  </span>\n"},
      {"bright background", "@XF0A", "<span class=\"aF0\">A</span>"},
      {"lower-case digits", "@X4bA", "<span class=\"a4B\">A</span>"},
      {"malformed code", "@x0E@X0", "@x0E@X0"},
      // The parser's dropped line end is the page's own, not this one.
      {"empty first line", "\r\nA", "\nA"},
      {"mark ends the text", "@X0EA\x1A@X0CB", "<span class=\"a0E\">A</span>"},
      {"markup in the text",
       "@X0E<B>&X\"Q\"'",
       "<span class=\"a0E\">&lt;B&gt;&amp;X&quot;Q&quot;'</span>"},
      {"an entity in the text", "&amp;", "&amp;amp;"},
      {"code page 437",
       "\xB3\xDB\x01\x00"s,
       "\xE2\x94\x82\xE2\x96\x88\xE2\x98\xBA "},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(c.body, PreBody(BulletinPage(c.bytes, "T"))) << c.label;
  }
}

TEST(BulletinPage, GivesARuleToEachColourItUsesAndNoOther) {
  // 1Eh colours two stretches but gets one rule, and 0Dh gets none because 07h replaces it before
  // any text. The rules come in order of attribute, 0C before 1E, not in order of use. For 1Eh the
  // high digit picks the background, colour 1, and the low digit the text, colour 14.
  const std::string page = BulletinPage("@X1EA@X0CB\r\n@X1EC@X0D@X07D", "T");
  const std::vector<std::string> expected = {
      ".a0C{color:#FF5555;background:#000000}",
      ".a1E{color:#FFFF55;background:#0000AA}",
  };
  EXPECT_EQ(expected, ClassRules(page));
  EXPECT_NE(std::string::npos,
            page.find("body{margin:0;padding:8px;color:#AAAAAA;"
                      "background:#000000}\n"));
  EXPECT_EQ(std::vector<std::string>(), ClassRules(BulletinPage("A", "T")));
}

TEST(BulletinPage, EscapesTheTitleAndMendsItsUtf8) {
  const std::string kBad = "\xEF\xBF\xBD";  // U+FFFD
  struct Case {
    const char* label;
    std::string title;
    std::string written;
  };
  // An invalid sequence gives one U+FFFD for each of its bytes: the cut E2 94 gives two. C2 85 is
  // valid UTF-8 for a control character, so it is replaced as one character and gives one.
  // Literals are split where a hex digit follows an escape, as "\x8E" before "B", because the
  // escape would otherwise take in that digit too.
  const Case kCases[] = {
      {"a file name", "HOTFILES.BBS", "HOTFILES.BBS"},
      {"empty", "", ""},
      {"markup",
       "</title><script>x</script>",
       "&lt;/title&gt;&lt;script&gt;x&lt;/script&gt;"},
      {"ampersand and quotes", "A & \"B\" 'C'", "A &amp; &quot;B&quot; 'C'"},
      {"two bytes", "Caf\xC3\xA9", "Caf\xC3\xA9"},
      {"three bytes", "\xE2\x94\x82", "\xE2\x94\x82"},
      {"four bytes", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"no-break space", "\xC2\xA0", "\xC2\xA0"},
      // Each byte at the edge of a valid range.
      {"U+0800, the first of three bytes", "\xE0\xA0\x80", "\xE0\xA0\x80"},
      {"U+D7FF, below the surrogates", "\xED\x9F\xBF", "\xED\x9F\xBF"},
      {"U+10000, the first of four bytes",
       "\xF0\x90\x80\x80",
       "\xF0\x90\x80\x80"},
      {"U+10FFFF, the last", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
      {"a code page 437 byte",
       "A\x8E"
       "B",
       "A" + kBad + "B"},
      {"a cut character", "A\xC3", "A" + kBad},
      {"a cut three-byte character",
       "\xE2\x94"
       "A",
       kBad + kBad + "A"},
      {"overlong two bytes", "\xC0\xAF", kBad + kBad},
      {"overlong three bytes", "\xE0\x9F\xBF", kBad + kBad + kBad},
      {"a surrogate", "\xED\xA0\x80", kBad + kBad + kBad},
      {"past U+10FFFF", "\xF4\x90\x80\x80", kBad + kBad + kBad + kBad},
      {"no lead byte is F5", "\xF5\x80", kBad + kBad},
      {"C0 controls and DEL", "A\tB\x1B\x7F", "A" + kBad + "B" + kBad + kBad},
      {"NUL", "A\0B"s, "A" + kBad + "B"},
      {"a C1 control", "\xC2\x85", kBad},
      {"the first byte above the C1 controls", "\xC2\xA1", "\xC2\xA1"},
  };
  for (const Case& c : kCases) {
    const std::string page = BulletinPage("", c.title);
    const size_t start = page.find("<title>") + 7;
    const size_t end = page.find("</title>");
    // Stops here because the length computed from a missing end tag would be meaningless. A
    // "</title>" inside the title is escaped, so the first match is the page's own tag.
    ASSERT_NE(std::string::npos, end) << c.label;
    EXPECT_EQ(c.written, page.substr(start, end - start)) << c.label;
  }
}

// Read back as a browser reads it, the page shows what the plain view
// shows, and its only tags are its own: on every byte value, around and
// inside codes, and on every golden bulletin.
TEST(BulletinPage, ShowsThePlainTextWithNoTagsButItsOwn) {
  std::vector<std::pair<std::string, std::string>> inputs =
      testing::GoldenBulletins();
  // Without this, a run that found no golden bulletins would still pass on the two inputs added
  // below.
  ASSERT_FALSE(inputs.empty());
  inputs.emplace_back("every byte", testing::EveryByteBulletin());
  // The text starts with a line end of its own, which must survive although the parser drops the
  // one straight after the pre tag.
  inputs.emplace_back("empty first line", "\r\n@X0EA\r\n\r\n");
  for (const auto& [label, bytes] : inputs) {
    const testing::PageReading reading = ReadPage(BulletinPage(bytes, label));
    ASSERT_EQ("", reading.problem) << label;
    EXPECT_EQ(ViewBulletin(bytes, false), reading.preText) << label;
    EXPECT_EQ(label, reading.title);
    EXPECT_EQ(testing::PageFrameTags(), testing::FrameTags(reading)) << label;
  }
}

}  // namespace
}  // namespace vorlix
