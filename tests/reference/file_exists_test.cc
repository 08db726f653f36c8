/*
 * Exercises FileExists on real files, folders and symbolic links made through the FileServicesTest
 * fixture. The tests cover literal and wildcard names, relative names, the error code that must
 * survive a search, and a search whose folder gets descriptor 0. Results are compared with -1 and
 * 0, not merely as true or false.
 */
#include "reference/file_exists.h"

#include <unistd.h>

#include <climits>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "reference/count_pattern.h"
#include "reference/file_open.h"
#include "reference/file_test_util.h"

namespace vorlix {
namespace {

TEST_F(FileServicesTest, FileExistsFindsRegularFilesLikeADirectorySearch) {
  MakeFile("report.txt", "R");
  MakeFile(".hidden", "H");
  MakeFile("abbbc", "");
  MakeDirectory("subdir");
  MakeFile("subdir/inner.txt", "I");
  // The entry in this folder matches "*" but is no regular file, while the folder "empty" offers
  // nothing to find; both searches must give 0.
  MakeDirectory("onlydirs");
  MakeDirectory("onlydirs/folder");
  MakeDirectory("dotonly");
  MakeFile("dotonly/.profile", "P");
  MakeDirectory("empty");
  ASSERT_EQ(0, symlink(Path("report.txt").c_str(), Path("link").c_str()));
  ASSERT_EQ(0, symlink(Path("subdir").c_str(), Path("dirlink").c_str()));
  struct Case {
    std::string name;
    int16_t result;
  };
  const Case kCases[] = {
      {"report.txt", -1},
      {"missing.txt", 0},
      {"subdir", 0},
      {".hidden", -1},
      {"link", -1},
      {"dirlink", 0},
      {"*.txt", -1},
      {"*.TXT", 0},
      {"report.???", -1},
      {"report.??", 0},
      {"report.????", 0},
      {"a*c", -1},
      {"a*b", 0},
      {"sub*", 0},  // only the directory matches
      {"onlydirs/*", 0},
      {"dotonly/*", -1},
      {"dotonly/.*", -1},
      {"empty/*", 0},
      {"subdir/*.txt", -1},
      {"su?dir/inner.txt", 0},  // wildcards count in the last component only
      {"nodir/*", 0},
      {"report.txt/", 0},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(c.result, FileExists(Path(c.name))) << c.name;
  }
  EXPECT_EQ(0, FileExists(""));
}

TEST_F(FileServicesTest, FileExistsSearchesTheCurrentDirectory) {
  MakeFile("only.log", "L");
  char previous[PATH_MAX];
  ASSERT_NE(nullptr, getcwd(previous, sizeof previous));
  // The working directory belongs to the whole process, so it is restored at the end for the tests
  // that follow.
  ASSERT_EQ(0, chdir(tempDir.c_str()));
  EXPECT_EQ(-1, FileExists("*.log"));
  EXPECT_EQ(-1, FileExists("only.log"));
  EXPECT_EQ(0, FileExists("*.txt"));
  ASSERT_EQ(0, chdir(previous));
}

TEST_F(FileServicesTest, FileExistsAndCountPatternLeaveTheCode) {
  MakeFile("a.txt", "A");
  // The failed open sets a code other than kFileOk, so the last check would notice a call that
  // cleared it.
  EXPECT_EQ(kNoFile, OpenFile(Path("missing.txt")));
  ASSERT_EQ(kFileNotFound, LastFileError());
  EXPECT_EQ(-1, FileExists(Path("a.txt")));
  EXPECT_EQ(0, FileExists(Path("missing.txt")));
  EXPECT_EQ(0, FileExists(""));
  EXPECT_EQ(2, CountPattern("a,b,c", ","));
  EXPECT_EQ(kFileNotFound, LastFileError());
}

// A search started with standard input closed gets descriptor 0 for its
// folder, which is as good as any other.
TEST_F(FileServicesTest, FileExistsSearchesAFolderOpenedAsDescriptorZero) {
  MakeFile("run.cfg", "C");
  const std::string pattern = Path("*.cfg");
  const std::string missing = Path("*.log");
  const std::vector<int32_t> found = RunInChild([&pattern, &missing]() {
    // The system hands out the lowest free descriptor, so the next open gets 0. The second search
    // gets 0 again because the first has closed its folder.
    close(0);
    const int16_t match = FileExists(pattern);
    const int16_t none = FileExists(missing);
    return std::vector<int32_t>{match, none};
  });
  EXPECT_EQ((std::vector<int32_t>{-1, 0}), found);
}

}  // namespace
}  // namespace vorlix
