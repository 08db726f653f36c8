#include "support/trust/replace_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "run_util.h"

namespace vorlix {
namespace {

// Returns the names in the folder `path`, sorted.
std::vector<std::string> NamesIn(const std::string& path) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Replaces the target with `bytes`; returns whether it was replaced.
bool Replace(const ReplaceTarget& target, std::string_view bytes) {
  Replacement replacement;
  if (!BeginReplacement(target, replacement)) {
    return false;
  }
  if (!WriteReplacement(replacement, bytes)) {
    AbandonReplacement(replacement);
    return false;
  }
  return CommitReplacement(replacement);
}

// The folder is opened once: a name on the way to it that is swapped after
// that, for another folder or for a link to one, takes nothing of the
// replacement, which lands in the folder first opened, renamed there.
TEST(ReplaceTarget, TheFolderOpenedFirstTakesTheReplacement) {
  testing::TempDir dir;
  const std::string board = dir.File("board");
  ASSERT_EQ(0, mkdir(board.c_str(), 0755));
  testing::WriteFileBytes(board + "/HOT.BBS", "old\r\n");
  ASSERT_EQ(0, chmod((board + "/HOT.BBS").c_str(), 0640));
  ASSERT_EQ(0, mkdir(dir.File("elsewhere").c_str(), 0755));
  struct Case {
    const char* label;
    bool linkInItsPlace;  // the old name becomes a link, not a new folder
  };
  for (const Case c : {Case{"a new folder in its place", false},
                       Case{"a link in its place", true}}) {
    SCOPED_TRACE(c.label);
    const ReplaceTarget target = OpenReplaceTarget(board + "/HOT.BBS");
    ASSERT_TRUE(target.folder.valid()) << std::strerror(target.error);
    EXPECT_EQ("HOT.BBS", target.name);
    const std::string moved = dir.File("moved");
    ASSERT_EQ(0, rename(board.c_str(), moved.c_str()));
    if (c.linkInItsPlace) {
      ASSERT_EQ(0, symlink(dir.File("elsewhere").c_str(), board.c_str()));
    } else {
      ASSERT_EQ(0, mkdir(board.c_str(), 0755));
    }
    ASSERT_TRUE(Replace(target, "new\r\n"));
    EXPECT_EQ("new\r\n", testing::ReadFileBytes(moved + "/HOT.BBS"));
    EXPECT_EQ(std::vector<std::string>{"HOT.BBS"}, NamesIn(moved));
    EXPECT_EQ(std::vector<std::string>{}, NamesIn(dir.File("elsewhere")));
    struct stat info;
    ASSERT_EQ(0, stat((moved + "/HOT.BBS").c_str(), &info));
    EXPECT_EQ(0640u, info.st_mode & 07777) << "the old mode is kept";
    // Back as it was for the next case.
    if (c.linkInItsPlace) {
      ASSERT_EQ(0, unlink(board.c_str()));
    } else {
      ASSERT_EQ(0, rmdir(board.c_str()));
    }
    ASSERT_EQ(0, rename(moved.c_str(), board.c_str()));
  }
}

// The links at the bulletin's name are followed, each from the folder that
// holds it, to the file replaced; the links stay as they were.
TEST(ReplaceTarget, FollowsTheLinksOfTheNameToItsFile) {
  testing::TempDir dir;
  ASSERT_EQ(0, mkdir(dir.File("a").c_str(), 0755));
  ASSERT_EQ(0, mkdir(dir.File("b").c_str(), 0755));
  ASSERT_EQ(0, mkdir(dir.File("c").c_str(), 0755));
  testing::WriteFileBytes(dir.File("c/REAL.BBS"), "old\r\n");
  ASSERT_EQ(0, symlink("../b/MID.BBS", dir.File("a/HOT.BBS").c_str()));
  ASSERT_EQ(0, symlink(dir.File("c/REAL.BBS").c_str(),
                       dir.File("b/MID.BBS").c_str()));
  const ReplaceTarget target = OpenReplaceTarget(dir.File("a/HOT.BBS"));
  ASSERT_TRUE(target.folder.valid()) << std::strerror(target.error);
  EXPECT_EQ("REAL.BBS", target.name);
  EXPECT_EQ(dir.File("c/REAL.BBS"), target.path);
  ASSERT_TRUE(Replace(target, "new\r\n"));
  EXPECT_EQ("new\r\n", testing::ReadFileBytes(dir.File("c/REAL.BBS")));
  char named[256] = {};
  ASSERT_GT(readlink(dir.File("a/HOT.BBS").c_str(), named, sizeof named - 1), 0);
  EXPECT_STREQ("../b/MID.BBS", named);
  EXPECT_EQ(std::vector<std::string>{"REAL.BBS"}, NamesIn(dir.File("c")));
}

TEST(ReplaceTarget, APathThatLeadsToNoFolderFails) {
  testing::TempDir dir;
  testing::WriteFileBytes(dir.File("file"), "");
  ASSERT_EQ(0, mkdir(dir.File("folder").c_str(), 0755));
  struct Case {
    std::string path;
    int error;
  };
  const Case kCases[] = {
      {dir.File("missing/HOT.BBS"), ENOENT},
      {dir.File("file/HOT.BBS"), ENOTDIR},
      {dir.File("folder"), EISDIR},
      {dir.File("folder/"), EISDIR},
      {"", EINVAL},
  };
  for (const Case& c : kCases) {
    const ReplaceTarget target = OpenReplaceTarget(c.path);
    EXPECT_FALSE(target.folder.valid()) << c.path;
    EXPECT_EQ(c.error, target.error) << c.path;
    Replacement replacement;
    EXPECT_FALSE(BeginReplacement(target, replacement)) << c.path;
    EXPECT_EQ(c.error, replacement.error) << c.path;
  }
  EXPECT_EQ((std::vector<std::string>{"file", "folder"}), NamesIn(dir.path()));
}

}  // namespace
}  // namespace vorlix
