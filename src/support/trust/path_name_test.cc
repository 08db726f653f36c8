/*
 * Runs one table of names through both cutting functions, so that each row fixes the folder and
 * the last part together.
 */
#include "support/trust/path_name.h"

#include <gtest/gtest.h>

namespace vorlix {
namespace {

TEST(PathName, CutsAtTheLastSlash) {
  struct Case {
    const char* name;
    const char* folder;
    const char* last;
  };
  // Just one slash is cut away, so a doubled slash leaves "work/" as the folder.
  const Case kCases[] = {
      {"TMPHOT$$.$$$", ".", "TMPHOT$$.$$$"},
      {"D:TMPHOT$$.$$$", ".", "D:TMPHOT$$.$$$"},  // a drive letter: here
      {"work/TMPHOT$$.$$$", "work", "TMPHOT$$.$$$"},
      {"work//TMPHOT$$.$$$", "work/", "TMPHOT$$.$$$"},
      {"/TMPHOT$$.$$$", "/", "TMPHOT$$.$$$"},
      {"/var/tmp/tmpTMPHOT$$.$$$", "/var/tmp", "tmpTMPHOT$$.$$$"},
      {"work/", "work", ""},
      {"/", "/", ""},
      {"", ".", ""},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(c.folder, FolderOfName(c.name)) << c.name;
    EXPECT_EQ(c.last, LastPartOfName(c.name)) << c.name;
  }
}

}  // namespace
}  // namespace vorlix
