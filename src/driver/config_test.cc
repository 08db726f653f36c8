#include "driver/config.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run_util.h"

namespace vorlix {
namespace {

using namespace std::string_literals;

std::string Lines(const std::vector<std::string>& lines, bool mark) {
  std::string bytes;
  for (const std::string& line : lines) {
    bytes += line + "\r\n";
  }
  return mark ? bytes + "\x1A" : bytes;
}

struct ConfigCase {
  const char* label;
  std::string bytes;
  int16_t lineCount;              // M
  std::string workFileName;
  std::vector<std::string> excludes;
};

TEST(LoadConfigLines, ReadsThroughTheLastLineUnlessItIsEmpty) {
  const std::vector<std::string> kSeven = {
      "a", "b", "log", "out", "head", "3", "D:"};
  std::vector<std::string> eight = kSeven;
  eight.push_back("SKIP.ZIP");
  std::vector<std::string> blanksAroundSeven = eight;
  blanksAroundSeven[6] = "  work/dir/ \0"s;
  std::vector<std::string> twelveExcludes = kSeven;
  twelveExcludes[6] = "";
  for (int k = 1; k <= 12; ++k) {
    twelveExcludes.push_back(std::string("X").append(std::to_string(k)) +
                             ".ZIP");
  }
  std::vector<std::string> eightAndBlank = eight;
  eightAndBlank.push_back(" \0 "s);
  const ConfigCase kCases[] = {
      // Seven lines without a mark: line 7 is read as well.
      {"seven lines", Lines(kSeven, false), 7, "D:TMPHOT$$.$$$", {}},
      {"seven lines and a mark", Lines(kSeven, true), 7, "D:TMPHOT$$.$$$", {}},
      // An exclusion on the last line counts.
      {"eight lines", Lines(eight, false), 8, "D:TMPHOT$$.$$$", {"SKIP.ZIP"}},
      {"eight lines and a mark", Lines(eight, true), 8, "D:TMPHOT$$.$$$",
       {"SKIP.ZIP"}},
      {"eight lines, no line end behind the last",
       Lines(kSeven, false) + "SKIP.ZIP", 8, "D:TMPHOT$$.$$$", {"SKIP.ZIP"}},
      // A last line of blanks and NULs is the empty end of the file.
      {"eight lines and a blank one", Lines(eightAndBlank, false), 8,
       "D:TMPHOT$$.$$$", {"SKIP.ZIP"}},
      {"blanks and NULs around line 7", Lines(blanksAroundSeven, true), 8,
       "work/dir/TMPHOT$$.$$$", {"SKIP.ZIP"}},
      {"twelve exclusion lines", Lines(twelveExcludes, true), 19,
       "TMPHOT$$.$$$",
       {"X1.ZIP", "X2.ZIP", "X3.ZIP", "X4.ZIP", "X5.ZIP", "X6.ZIP", "X7.ZIP",
        "X8.ZIP", "X9.ZIP", "X10.ZIP"}},
  };
  for (const ConfigCase& c : kCases) {
    SCOPED_TRACE(c.label);
    testing::TempDir dir;
    const std::string path = dir.File("run.cfg");
    testing::WriteFileBytes(path, c.bytes);
    const ConfigLines config = LoadConfigLines(path);
    EXPECT_EQ(c.lineCount, config.lineCount);
    RunSettings settings;
    EXPECT_FALSE(Ends(BuildRunSettings(config, settings)));
    EXPECT_EQ("log", settings.downloadLogPath);
    EXPECT_EQ(c.workFileName, settings.workFileName);
    EXPECT_EQ(c.excludes, settings.excludes);
  }
}

TEST(LoadConfigLines, TrimsSpacesAndNulsButKeepsTabs) {
  testing::TempDir dir;
  const std::string path = dir.File("run.cfg");
  testing::WriteFileBytes(path,
                          Lines({" \0one\0 "s, "\ttwo\t", "  three  "}, true));
  const ConfigLines config = LoadConfigLines(path);
  ASSERT_EQ(3, config.lineCount);
  EXPECT_EQ("one", config.lines[0]);
  EXPECT_EQ("\ttwo\t", config.lines[1]);
  EXPECT_EQ("three", config.lines[2]);
}

TEST(LoadConfigLines, CountsPastSixteenBitsAsBefore) {
  // 65,541 lines and a mark: M wraps to 5, so lines 1 to 5 are used.
  std::string bytes = Lines({"a", "b", "log", "out", "head", "6"}, false);
  for (int i = 6; i < 65541; ++i) {
    bytes += "\r\n";
  }
  testing::TempDir dir;
  testing::WriteFileBytes(dir.File("run.cfg"), bytes + "\x1A");
  const ConfigLines config = LoadConfigLines(dir.File("run.cfg"));
  EXPECT_EQ(5, config.lineCount);
  ASSERT_EQ(5u, config.lines.size());
  EXPECT_EQ("head", config.lines[4]);
}

TEST(LoadConfigLines, EmptyOrMissingFileGivesNoLines) {
  testing::TempDir dir;
  testing::WriteFileBytes(dir.File("empty.cfg"), "");
  EXPECT_EQ(-1, LoadConfigLines(dir.File("empty.cfg")).lineCount);
  EXPECT_EQ(-2, LoadConfigLines(dir.File("missing.cfg")).lineCount);
  EXPECT_TRUE(LoadConfigLines(dir.File("missing.cfg")).lines.empty());
}

ConfigLines Table(std::vector<std::string> lines) {
  ConfigLines config;
  config.lineCount = static_cast<int16_t>(lines.size());
  config.lines = std::move(lines);
  return config;
}

TEST(BuildRunSettings, FillsDefaultsForEmptyLines) {
  RunSettings settings;
  EXPECT_FALSE(
      Ends(BuildRunSettings(Table({"", "", "\t", "", "h", ""}), settings)));
  EXPECT_EQ("\t", settings.downloadLogPath);  // tabs are not blanks
  EXPECT_EQ("HOTFILES", settings.bulletinPath);
  EXPECT_EQ("3", settings.monthsText);
  EXPECT_EQ("h", settings.headerPath);
  EXPECT_EQ("TMPHOT$$.$$$", settings.workFileName);
  EXPECT_TRUE(settings.excludes.empty());
}

TEST(BuildRunSettings, EmptyLineAmongExclusionsIsAnEmptyName) {
  RunSettings settings;
  BuildRunSettings(
      Table({"", "", "l", "b", "h", "1", "", "A.ZIP", "", "b.zip"}), settings);
  EXPECT_EQ((ExcludeList{"A.ZIP", "", "b.zip"}), settings.excludes);
}

TEST(BuildRunSettings, EmptyLogOrHeaderPathEndsTheRun) {
  struct Case {
    const char* label;
    std::vector<std::string> lines;
    ExitCode code;
    std::string_view message;
  };
  const Case kCases[] = {
      {"both empty: line 3 first",
       {"", "", "", "b", "", "1"},
       ExitNoDownloadPath,
       kNoDownloadPathMessage},
      {"header empty",
       {"", "", "l", "b", "", "1"},
       ExitNoHeaderPath,
       kNoHeaderPathMessage},
      {"fewer than six lines: the missing ones are empty",
       {"", "", "l"},
       ExitNoHeaderPath,
       kNoHeaderPathMessage},
      {"no lines at all", {}, ExitNoDownloadPath, kNoDownloadPathMessage},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    RunSettings settings;
    const Outcome outcome = BuildRunSettings(Table(c.lines), settings);
    EXPECT_EQ(c.code, outcome.code);
    EXPECT_EQ(c.message, outcome.message);
    EXPECT_EQ("", outcome.path);
  }
}

}  // namespace
}  // namespace vorlix
