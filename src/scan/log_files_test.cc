#include "scan/log_files.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include <string>
#include <vector>

#include "run_util.h"

namespace vorlix {
namespace {

TEST(OpenLogInputs, OpensPatternsFilesOnceAndSkipsTheRest) {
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
  // A link whose file is gone is a match that leads nowhere.
  ASSERT_EQ(0, symlink("gone", dir.File("download.log.x").c_str()));
  const std::string at = dir.path() + "/";
  struct Case {
    std::string path;
    std::vector<std::string> files;  // without the folder in front
    std::vector<std::string> skipped;
    bool pattern;
    std::string failed;  // the path of the failure, or empty
  };
  const Case kCases[] = {
      {"download.log", {"download.log"}, {}, false, ""},
      // Sorted; the folder and the dangling link are matches but no files
      // of the log.
      {"download.log*",
       {"download.log", "download.log.1", "download.log.2.gz"},
       {"download.log.d", "download.log.x"},
       true,
       ""},
      {"download.log.?", {"download.log.1"}, {"download.log.d",
                                              "download.log.x"}, true, ""},
      // Hidden files only where the pattern asks for the dot.
      {"*.old", {}, {}, true, "*.old"},
      {".*.old", {".download.log.old"}, {}, true, ""},
      // A name that exists is taken as it is, brackets and all.
      {"dl[1].log", {"dl[1].log"}, {}, false, ""},
      {"dl[0-9].log", {"dl1.log"}, {}, true, ""},
      // No brace and no tilde expansion.
      {"{a,b}.log*", {}, {}, true, "{a,b}.log*"},
      {"~*.log", {"~x.log"}, {}, true, ""},
      // Without a wildcard a missing name stays the one file, which fails.
      {"missing.log", {}, {}, false, "missing.log"},
      {"nothing*", {}, {}, true, "nothing*"},
      // The one file of a path that is no pattern must be a regular file.
      {"download.log.d", {}, {}, false, "download.log.d"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.path);
    LogInputs inputs;
    ASSERT_FALSE(Ends(OpenLogInputs(at + c.path, 100, {}, inputs)));
    std::vector<std::string> files;
    for (const std::string& file : c.files) {
      files.push_back(at + file);
    }
    std::vector<std::string> skipped;
    for (const std::string& file : c.skipped) {
      skipped.push_back(at + file);
    }
    std::vector<std::string> opened;
    for (const LogInput& input : inputs.files) {
      opened.push_back(input.path);
      struct stat named;
      ASSERT_EQ(0, stat(input.path.c_str(), &named));
      EXPECT_EQ(named.st_ino, input.status.st_ino) << input.path;
      EXPECT_TRUE(input.file.valid()) << input.path;
    }
    EXPECT_EQ(files, opened);
    std::vector<std::string> skippedPaths;
    for (const SkippedInput& match : inputs.skipped) {
      skippedPaths.push_back(match.path);
      // The folder is one; the dangling link reached nothing.
      const bool folder = match.path.ends_with(".d");
      EXPECT_EQ(folder ? S_IFDIR : 0u, match.type) << match.path;
      EXPECT_EQ(folder ? 0 : ENOENT, match.error) << match.path;
    }
    EXPECT_EQ(skipped, skippedPaths);
    EXPECT_EQ(c.pattern, inputs.pattern);
    EXPECT_FALSE(inputs.standardInput);
    EXPECT_EQ(c.failed.empty() ? "" : at + c.failed, inputs.failure.path);
    EXPECT_EQ(c.failed.empty() ? ExitSuccess : ExitCannotRead,
              inputs.failure.code);
  }
}

// A match whose open failed and that another user of the log's folder
// swaps for a folder right after the open is passed over as a match
// removed since the listing would be, with the open's error kept: the swap
// gives that user nothing a removal does not, and nothing of it is read.
// The opener stands in for an open that the file's mode refused.
TEST(OpenLogInputs, AMatchSwappedAfterAFailedOpenIsPassedOverAsARemovedOne) {
  testing::TempDir dir;
  for (const char* name : {"dl.1", "dl.2"}) {
    testing::WriteFileBytes(dir.File(name), "A,1,12-20-26,(D),X.ZIP\r\n");
  }
  const std::string refused = dir.File("dl.2");
  const LogFileOpener opener = [&refused](const std::string& name,
                                          InputOpen& input) {
    if (name != refused) {
      input = OpenInputFile(name);
      return GoOn();
    }
    input.error = EACCES;
    EXPECT_EQ(0, unlink(name.c_str()));
    EXPECT_EQ(0, mkdir(name.c_str(), 0755));
    return GoOn();
  };
  LogInputs inputs;
  ASSERT_FALSE(Ends(OpenLogInputs(dir.File("dl.*"), 100, opener, inputs)));
  EXPECT_EQ(ExitSuccess, inputs.failure.code);
  ASSERT_EQ(1u, inputs.skipped.size());
  EXPECT_EQ(refused, inputs.skipped[0].path);
  EXPECT_EQ(static_cast<mode_t>(S_IFDIR), inputs.skipped[0].type);
  EXPECT_EQ(EACCES, inputs.skipped[0].error);
  ASSERT_EQ(1u, inputs.files.size());
  EXPECT_EQ(dir.File("dl.1"), inputs.files[0].path);
}

// A pattern's match that the run may not open is passed over when it is no
// regular file (a folder that only its owner reads) and fails the run when
// it is one: what it is, is told from a descriptor that only names it. The
// run is the user nobody's, in a child.
TEST(OpenLogInputs, AMatchThatCannotBeOpenedIsPassedOverUnlessAFile) {
  const int nobody = testing::NobodyUid();
  if (geteuid() != 0 || nobody < 0) {
    GTEST_SKIP() << "needs root and a user nobody to make what nobody reads";
  }
  testing::TempDir dir;
  ASSERT_EQ(0, chmod(dir.path().c_str(), 0755));
  testing::WriteFileBytes(dir.File("a.log"), "A,1,12-20-26,(D),X.ZIP\r\n");
  testing::WriteFileBytes(dir.File("secret.log"), "S\r\n");
  ASSERT_EQ(0, chmod(dir.File("a.log").c_str(), 0644));
  ASSERT_EQ(0, chmod(dir.File("secret.log").c_str(), 0600));
  ASSERT_EQ(0, mkdir(dir.File("private.log").c_str(), 0700));
  struct Case {
    const char* pattern;
    int files;       // opened
    bool skipped;    // private.log alone passed over
    int failedFile;  // 1: secret.log failed, 2: the pattern matched none
    int error;
  };
  const Case kCases[] = {
      {"*.log", 1, true, 1, EACCES},
      {"p*.log", 0, true, 2, 0},
      {"[as]*.log", 1, false, 1, EACCES},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.pattern);
    const std::string pattern = dir.File(c.pattern);
    int pipeFds[2];
    ASSERT_EQ(0, pipe(pipeFds));
    const pid_t child = fork();
    if (child == 0) {
      close(pipeFds[0]);
      int answer[4] = {-1, -1, -1, -1};
      if (setgroups(0, nullptr) == 0 && setgid(static_cast<gid_t>(nobody)) == 0 &&
          setuid(static_cast<uid_t>(nobody)) == 0) {
        LogInputs inputs;
        (void)OpenLogInputs(pattern, 100, {}, inputs);
        answer[0] = static_cast<int>(inputs.files.size());
        answer[1] = inputs.skipped.size() == 1 &&
                    inputs.skipped[0].path == dir.File("private.log");
        answer[2] = inputs.failure.path == dir.File("secret.log") ? 1
                    : inputs.failure.path == pattern              ? 2
                                                                  : 0;
        answer[3] = inputs.failure.systemError;
      }
      _exit(write(pipeFds[1], answer, sizeof answer) == sizeof answer ? 0 : 9);
    }
    close(pipeFds[1]);
    int answer[4] = {};
    const ssize_t got = read(pipeFds[0], answer, sizeof answer);
    close(pipeFds[0]);
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_EQ(static_cast<ssize_t>(sizeof answer), got);
    ASSERT_NE(-1, answer[0]) << "cannot become nobody";
    EXPECT_EQ(c.files, answer[0]);
    EXPECT_EQ(c.skipped, answer[1] == 1);
    EXPECT_EQ(c.failedFile, answer[2]);
    EXPECT_EQ(c.error, answer[3]);
  }
}

TEST(OpenLogInputs, APatternOfMoreFilesThanTheRoomFailsNamingBoth) {
  testing::TempDir dir;
  for (int k = 0; k < 12; ++k) {
    testing::WriteFileBytes(dir.File("dl." + std::to_string(k)), "");
  }
  struct Case {
    int64_t room;
    std::string reason;  // empty where every file is opened
  };
  const Case kCases[] = {
      {12, ""},
      {11, "12 files, more than the 11 a run may hold open"},
      {0, "12 files, more than the 0 a run may hold open"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.room);
    LogInputs inputs;
    ASSERT_FALSE(Ends(OpenLogInputs(dir.File("dl.*"), c.room, {}, inputs)));
    EXPECT_EQ(c.reason, inputs.failure.reason);
    EXPECT_EQ(c.reason.empty() ? 12u : 0u, inputs.files.size());
    if (!c.reason.empty()) {
      EXPECT_EQ(dir.File("dl.*"), inputs.failure.path);
    }
  }
  EXPECT_EQ("30,000 files, more than the 19,991 a run may hold open",
            TooManyFilesReason(30000, 19991));
  EXPECT_EQ("1,234,567 files, more than the 999 a run may hold open",
            TooManyFilesReason(1234567, 999));
}

TEST(ExpandLogPath, DashIsStandardInputEvenWhereAFileHasThatName) {
  testing::TempDir dir;
  testing::WriteFileBytes(dir.File("-"), "");
  char* here = getcwd(nullptr, 0);
  ASSERT_NE(nullptr, here);
  ASSERT_EQ(0, chdir(dir.path().c_str()));
  const LogFileList input = ExpandLogPath("-");
  const LogFileList file = ExpandLogPath("./-");
  ASSERT_EQ(0, chdir(here));
  std::free(here);
  EXPECT_TRUE(input.standardInput);
  EXPECT_EQ(std::vector<std::string>{}, input.files);
  EXPECT_FALSE(file.standardInput);
  EXPECT_EQ(std::vector<std::string>{"./-"}, file.files);
}

TEST(PatternMatchesPath, TakesBothFromTheCurrentFolder) {
  char* here = getcwd(nullptr, 0);
  ASSERT_NE(nullptr, here);
  const std::string cwd = here;
  std::free(here);
  struct Case {
    std::string pattern;
    std::string path;
    bool matches;
  };
  const Case kCases[] = {
      {"d/*", "d/HOTFILES", true},
      {"d/*", "./d/HOTFILES", true},
      {"./d//HOT*", "d/HOTFILES", true},
      {"d/*", cwd + "/d/HOTFILES", true},
      {cwd + "/d/*", "d/HOTFILES", true},
      {"d/*", "d/.HOTFILES", false},  // a hidden name needs the dot
      {"d/.*", "d/.HOTFILES", true},
      {"d/*", "e/HOTFILES", false},
      {"*", "d/HOTFILES", false},  // "*" stays within one folder
      {"d/dl.log*", "d/HOTFILES", false},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(c.matches, PatternMatchesPath(c.pattern, c.path))
        << c.pattern << " " << c.path;
  }
}

}  // namespace
}  // namespace vorlix
