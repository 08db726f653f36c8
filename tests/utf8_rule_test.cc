// The two places that take text as UTF-8, both with the rule of
// support/utf8.h: the warning of vorlix --check on a header written in
// UTF-8, and the title of vorlix-view --html, which keeps a valid
// character and replaces the bytes of any other.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run_util.h"

namespace vorlix {
namespace {

using testing::ReadFileBytes;
using testing::TempDir;
using testing::WriteFileBytes;

struct Case {
  const char* label;
  std::string bytes;
  bool utf8;  // as Python's strict decoder has it
};

// Characters at the edges of the ranges, and the sequences just past them.
const Case kCases[] = {
    {"U+00A1", "\xC2\xA1", true},
    {"U+07FF", "\xDF\xBF", true},
    {"C1 BF, overlong", "\xC1\xBF", false},
    {"U+0800", "\xE0\xA0\x80", true},
    {"E0 9F BF, overlong", "\xE0\x9F\xBF", false},
    {"U+D7FF", "\xED\x9F\xBF", true},
    {"ED A0 80, a surrogate", "\xED\xA0\x80", false},
    {"U+FF21", "\xEF\xBC\xA1", true},
    {"U+FFFF", "\xEF\xBF\xBF", true},
    {"U+10000", "\xF0\x90\x80\x80", true},
    {"F0 8F BF BF, overlong", "\xF0\x8F\xBF\xBF", false},
    {"U+40000", "\xF1\x80\x80\x80", true},
    {"F1 7F", "\xF1\x7F\x80\x80", false},
    {"F2 7F", "\xF2\x7F\x80\x80", false},
    {"F3 7F", "\xF3\x7F\x80\x80", false},
    {"F4 7F", "\xF4\x7F\x80\x80", false},
    {"U+10FFFF", "\xF4\x8F\xBF\xBF", true},
    {"F4 90 80 80, past U+10FFFF", "\xF4\x90\x80\x80", false},
    {"F5 80 80 80", "\xF5\x80\x80\x80", false},
    {"a cut U+10000", "\xF0\x90\x80", false},
};

TEST(Utf8Rule, CheckWarnsOfAHeaderInUtf8Alone) {
  TempDir dir;
  WriteFileBytes(dir.File("run.cfg"),
                 "\r\n\r\nlog\r\nHOT\r\nhead\r\n1\r\n\x1A");
  WriteFileBytes(dir.File("log"), "A,1,12-20-94,(D),NEW.ZIP\r\n");
  for (const Case& c : kCases) {
    WriteFileBytes(dir.File("head"), "Hot files " + c.bytes + " here\r\n");
    const testing::ProgramResult check =
        testing::RunVorlix(dir.path(), {"--check", "run.cfg"}, "1994-12-21");
    EXPECT_EQ(0, check.exitCode) << c.label << check.output;
    EXPECT_EQ(
        c.utf8,
        check.output.find("warning: the header is UTF-8") != std::string::npos)
        << c.label;
  }
}

TEST(Utf8Rule, ViewerKeepsATitleInUtf8Alone) {
  TempDir dir;
  WriteFileBytes(dir.File("bulletin.bbs"), "@X0FHOT\r\n");
  for (const Case& c : kCases) {
    std::vector<std::string> command =
        testing::BuiltProgram(VORLIX_VIEW_BINARY);
    const std::string title = "Hot " + c.bytes;
    command.insert(command.end(), {"--html", "--title", title, "bulletin.bbs"});
    const testing::ProgramResult run =
        testing::RunProgramFile(dir.path(), command);
    EXPECT_EQ(0, run.exitCode) << c.label << run.standardError;
    const std::string& page = run.standardOutput;
    const size_t start = page.find("<title>") + 7;
    const size_t end = page.find("</title>");
    ASSERT_NE(std::string::npos, end) << c.label;
    const std::string written = page.substr(start, end - start);
    EXPECT_EQ(c.utf8, written == title) << c.label;
    EXPECT_EQ(!c.utf8, written.find("\xEF\xBF\xBD") != std::string::npos)
        << c.label << ": U+FFFD for each byte of no character";
  }
}

}  // namespace
}  // namespace vorlix
