#include "bulletin/header.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bulletin/bulletin.h"
#include "run_util.h"
#include "settings/outcome.h"

namespace vorlix {
namespace {

using namespace std::string_literals;

// The header's lines as the bulletin holds them, from the rule applied to
// the whole file at once: the lines before the first 1Ah, each ended by
// CR LF; the text between the last line end and the mark is a line too,
// unless it holds only spaces and NULs and the mark stood before the last
// line break, or only spaces and NULs follow the mark.
std::string ExpectedCopy(std::string_view bytes) {
  const size_t mark = bytes.find('\x1A');
  const std::string_view before = bytes.substr(0, mark);
  std::string copy;
  size_t start = 0;
  for (size_t at = 0; at < before.size(); ++at) {
    if (before[at] == '\r' || before[at] == '\n') {
      copy.append(before.substr(start, at - start)).append("\r\n");
      if (before[at] == '\r' && at + 1 < before.size() && before[at + 1] == '\n') {
        ++at;
      }
      start = at + 1;
    }
  }
  const std::string_view last = before.substr(std::min(start, before.size()));
  auto blank = [](std::string_view text) {
    return text.find_first_not_of(" \0"s) == std::string_view::npos;
  };
  bool kept = !last.empty();
  if (mark != std::string_view::npos) {
    const std::string_view behind = bytes.substr(mark + 1);
    kept = !blank(last) || (behind.find_first_of("\r\n") == std::string_view::npos &&
                            !blank(behind));
  }
  if (kept) {
    copy.append(last).append("\r\n");
  }
  return copy;
}

// Returns what CopyHeader hands over for the file `path`, read in blocks of
// `bufferSize` bytes, with the state that OpenHeader found.
std::string CopyOf(const std::string& path, size_t bufferSize,
                   HeaderState& state) {
  HeaderFile header = OpenHeader(path, bufferSize);
  state = header.state;
  std::string copy;
  const HeaderCopy copied = CopyHeader(
      header,
      [&copy, bufferSize](std::string_view bytes) {
        EXPECT_LE(bytes.size(), 2 * bufferSize + 2);
        copy.append(bytes);
        return true;
      },
      bufferSize);
  EXPECT_EQ(HeaderCopy::Copied, copied);
  CloseHeader(header);
  return copy;
}

// Short files of the bytes that matter, read in blocks so small that every
// line end, mark and blank run falls across a block's edge somewhere, and
// in blocks that the copy takes eight bytes at a time.
TEST(CopyHeader, GivesTheLinesOfTheRuleInBlocksOfAnySize) {
  testing::TempDir dir;
  const std::string path = dir.File("header");
  std::mt19937 random(19);
  const char kBytes[] = {'A', ' ', '\0', '\r', '\n', '\x1A', '\t'};
  for (int round = 0; round < 1500; ++round) {
    std::string bytes;
    for (int length = static_cast<int>(random() % 40); length > 0; --length) {
      bytes.push_back(kBytes[random() % sizeof kBytes]);
    }
    testing::WriteFileBytes(path, bytes);
    const std::string expected = ExpectedCopy(bytes);
    for (const size_t bufferSize : {size_t{1}, size_t{2}, size_t{3}, size_t{7},
                                    size_t{9}, size_t{16}, kHeaderBufferSize}) {
      HeaderState state = HeaderState::NotFound;
      const std::string copy = CopyOf(path, bufferSize, state);
      ASSERT_EQ(HeaderState::Open, state);
      ASSERT_TRUE(testing::BytesEqual(expected, copy))
          << "buffer " << bufferSize << ", header "
          << ::testing::PrintToString(bytes);
    }
  }
}

TEST(CopyHeader, EndsEveryLineInCrLfAndStopsAtTheMark) {
  struct Case {
    const char* label;
    std::string bytes;
    std::string copy;
  };
  const Case kCases[] = {
      {"each line end becomes CR LF", "A\nB\rC\r\nD", "A\r\nB\r\nC\r\nD\r\n"},
      {"CR CR is two line ends", "A\r\r\nB", "A\r\n\r\nB\r\n"},
      {"LF CR is two line ends", "A\n\rB", "A\r\n\r\nB\r\n"},
      {"blank mark line before the last line break", "A\r\n \x1A\r\nB",
       "A\r\n"},
      {"blank mark line, blanks behind", "A\r\n\0\x1A \0"s, "A\r\n"},
      {"blank mark line, text behind", "A\r\n \x1AZ", "A\r\n \r\n"},
      {"blank mark line, a second mark behind", "A\r\n\x1A\x1A", "A\r\n\r\n"},
      {"text before the mark", "A\r\nB\x1A\r\n", "A\r\nB\r\n"},
      {"the mark right behind a CR", "A\r\x1A", "A\r\n"},
      {"the mark right behind a CR, text behind", "A\r\x1AZ", "A\r\n\r\n"},
  };
  testing::TempDir dir;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    testing::WriteFileBytes(dir.File("header"), c.bytes);
    HeaderState state = HeaderState::NotFound;
    EXPECT_TRUE(testing::BytesEqual(c.copy, CopyOf(dir.File("header"), 2, state)));
    EXPECT_TRUE(testing::BytesEqual(
        c.copy, CopyOf(dir.File("header"), kHeaderBufferSize, state)));
  }
}

// A line far longer than the buffer, of blanks up to a mark: held nowhere,
// and still given whole or dropped by what follows the mark.
TEST(CopyHeader, LongBlankMarkLineAcrossManyBlocks) {
  testing::TempDir dir;
  const std::string blanks = std::string(100000, ' ') + std::string(3, '\0');
  for (const bool kept : {false, true}) {
    SCOPED_TRACE(kept ? "text behind the mark" : "blanks behind the mark");
    const std::string bytes = "A\n" + blanks + "\x1A" + (kept ? "Z" : "  ");
    testing::WriteFileBytes(dir.File("header"), bytes);
    HeaderState state = HeaderState::NotFound;
    EXPECT_TRUE(testing::BytesEqual(kept ? "A\r\n" + blanks + "\r\n" : "A\r\n",
                                    CopyOf(dir.File("header"), 4096, state)));
  }
}

TEST(OpenHeader, TellsAMissingFileFromOneThatIsNoRegularFile) {
  testing::TempDir dir;
  testing::WriteFileBytes(dir.File("header"), "A\r\n");
  ASSERT_EQ(0, mkfifo(dir.File("fifo").c_str(), 0600)) << std::strerror(errno);
  ASSERT_EQ(0, mkdir(dir.File("folder").c_str(), 0700));
  struct Case {
    std::string path;
    HeaderState state;
  };
  const Case kCases[] = {
      {dir.File("header"), HeaderState::Open},
      {dir.File("missing"), HeaderState::NotFound},
      {dir.File("header/below"), HeaderState::NotFound},
      {dir.File("fifo"), HeaderState::NotRegular},
      {dir.File("folder"), HeaderState::NotRegular},
      {"/dev/null", HeaderState::NotRegular},
      {"", HeaderState::NotFound},
  };
  for (const Case& c : kCases) {
    HeaderFile header = OpenHeader(c.path);
    EXPECT_EQ(c.state, header.state) << c.path;
    EXPECT_EQ(c.state == HeaderState::Open, header.file.valid()) << c.path;
    CloseHeader(header);
  }
}

// With every descriptor taken, the header cannot be opened: the bulletin
// stage ends with its code before it begins the bulletin, and last week's
// bulletin stays.
TEST(WriteBulletin, HeaderThatCannotBeOpenedLeavesTheOldBulletin) {
  testing::TempDir dir;
  const std::string previous = "@X0Clast week\r\n";
  testing::WriteFileBytes(dir.File("header"), "A\r\n");
  testing::WriteFileBytes(dir.File("HOTFILES"), previous);
  RunSettings settings;
  settings.headerPath = dir.File("header");
  settings.bulletinPath = dir.File("HOTFILES");
  rlimit saved{};
  ASSERT_EQ(0, getrlimit(RLIMIT_NOFILE, &saved));
  rlimit low = saved;
  low.rlim_cur = saved.rlim_cur < 256 ? saved.rlim_cur : 256;
  ASSERT_EQ(0, setrlimit(RLIMIT_NOFILE, &low));
  std::vector<int> taken;
  while (true) {
    const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      ASSERT_EQ(EMFILE, errno) << std::strerror(errno);
      break;
    }
    taken.push_back(fd);
  }
  const Outcome outcome = WriteBulletin(settings, "12-21-94", 90, {});
  for (const int fd : taken) {
    close(fd);
  }
  ASSERT_EQ(0, setrlimit(RLIMIT_NOFILE, &saved));
  EXPECT_EQ(ExitCannotRead, outcome.code);
  EXPECT_EQ(kHeaderReadFailedMessage, outcome.message);
  EXPECT_EQ(settings.headerPath, outcome.path);
  EXPECT_EQ(EMFILE, outcome.systemError);
  EXPECT_EQ(previous, testing::ReadFileBytes(settings.bulletinPath));

  // With the descriptors back, the same stage writes the bulletin.
  EXPECT_EQ(ExitSuccess, WriteBulletin(settings, "12-21-94", 90, {}).code);
  EXPECT_EQ("A\r\n", testing::ReadFileBytes(settings.bulletinPath).substr(0, 3));
}

}  // namespace
}  // namespace vorlix
