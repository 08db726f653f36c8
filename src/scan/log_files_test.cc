#include "scan/log_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "run_util.h"

namespace vorlix {
namespace {

TEST(ExpandLogPath, NamesPatternsAndStandardInput) {
  testing::TempDir dir;
  for (const char* name : {"download.log",
                           "download.log.1",
                           "download.log.2.gz",
                           ".download.log.old",
                           "dl[1].log",
                           "dl1.log",
                           "~x.log",
                           "a,b.log"}) {
    testing::WriteFileBytes(dir.File(name), "A,1,12-20-26,(D),X.ZIP\r\n");
  }
  ASSERT_EQ(0, mkdir(dir.File("download.log.d").c_str(), 0755));
  const std::string at = dir.path() + "/";
  struct Case {
    std::string path;
    std::vector<std::string> files;  // without the folder in front
    std::vector<std::string> skipped;
    bool pattern;
  };
  const Case kCases[] = {
      {"download.log", {"download.log"}, {}, false},
      // Sorted; the folder is a match but no file of the log.
      {"download.log*",
       {"download.log", "download.log.1", "download.log.2.gz"},
       {"download.log.d"},
       true},
      {"download.log.?", {"download.log.1"}, {"download.log.d"}, true},
      // Hidden files only where the pattern asks for the dot.
      {"*.old", {}, {}, true},
      {".*.old", {".download.log.old"}, {}, true},
      // A name that exists is taken as it is, brackets and all.
      {"dl[1].log", {"dl[1].log"}, {}, false},
      {"dl[0-9].log", {"dl1.log"}, {}, true},
      // No brace and no tilde expansion.
      {"{a,b}.log*", {}, {}, true},
      {"~*.log", {"~x.log"}, {}, true},
      // Without a wildcard a missing name stays the one file.
      {"missing.log", {"missing.log"}, {}, false},
      {"nothing*", {}, {}, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.path);
    const LogFileList list = ExpandLogPath(at + c.path);
    std::vector<std::string> files;
    for (const std::string& file : c.files) {
      files.push_back(at + file);
    }
    std::vector<std::string> skipped;
    for (const std::string& file : c.skipped) {
      skipped.push_back(at + file);
    }
    EXPECT_EQ(files, list.files);
    EXPECT_EQ(skipped, list.skipped);
    EXPECT_EQ(c.pattern, list.pattern);
    EXPECT_FALSE(list.standardInput);
  }
}

TEST(ExpandLogPath, DashIsStandardInputUnlessAFileHasThatName) {
  testing::TempDir dir;
  const LogFileList input = ExpandLogPath("-");
  if (input.files.size() == 1 && !input.standardInput) {
    GTEST_SKIP() << "a file named - lies in the test's folder";
  }
  EXPECT_TRUE(input.standardInput);
  EXPECT_EQ(std::vector<std::string>{"-"}, input.files);
  testing::WriteFileBytes(dir.File("-"), "");
  const LogFileList file = ExpandLogPath(dir.File("-"));
  EXPECT_FALSE(file.standardInput);
  EXPECT_EQ(std::vector<std::string>{dir.File("-")}, file.files);
}

}  // namespace
}  // namespace vorlix
