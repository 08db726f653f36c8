/*
 * Checks the services that work by name, and FileSize, on real files in a temporary directory.
 * Each case compares the result or code of a call, then often looks at the disk itself, through
 * FileBytes, PathExists or stat, to see that the file was changed or left alone. Failures are
 * paired with the situation that causes them, so that a missing file, a missing directory and a
 * directory in place of a file keep distinct codes.
 */
#include "reference/file_open.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "gtest/gtest.h"
#include "reference/file_records.h"
#include "reference/file_test_util.h"

namespace vorlix {
namespace {

TEST_F(FileServicesTest, FileSizeLeavesThePosition) {
  const FileHandle handle = OpenFile(MakeFile("r.dat", std::string(36, 'r')));
  ASSERT_NE(kNoFile, handle);
  // Position 5 is neither the start nor the end of the 36 bytes, so a FileSize that forgot to seek
  // back would show.
  ASSERT_EQ(5, lseek(handle, 5, SEEK_SET));
  EXPECT_EQ(36, FileSize(handle));
  EXPECT_EQ(kFileOk, LastFileError());
  EXPECT_EQ(5, lseek(handle, 0, SEEK_CUR));
  CloseFile(handle);
  EXPECT_EQ(-1, FileSize(kNoFile));
  EXPECT_EQ(kFileBadHandle, LastFileError());
}

TEST_F(FileServicesTest, OpenFileNeverCreates) {
  const std::string file = MakeFile("a.txt", "A");
  struct Case {
    const char* label;
    std::string name;
    int16_t code;
    int systemError;  // for OpenFile; reading a directory is allowed
  };
  // ENOENT stands behind two codes: missing.txt gives 53 and nodir/missing.txt gives 76, so errno
  // alone cannot choose between them. A "/" at the end of a missing name does not make it a
  // missing directory.
  const Case kCases[] = {
      {"missing file", Path("missing.txt"), kFileNotFound, ENOENT},
      {"missing file, name ending in /",
       Path("missing.txt/"),
       kFileNotFound,
       ENOENT},
      {"missing directory",
       Path("nodir/missing.txt"),
       kFilePathNotFound,
       ENOENT},
      {"a file used as a directory",
       file + "/x.txt",
       kFilePathNotFound,
       ENOTDIR},
      {"a directory", tempDir, kFileAccessDenied, EISDIR},
      {"no name at all", "", kFileBadName, EINVAL},
  };
  for (const Case& c : kCases) {
    for (const bool forReading : {false, true}) {
      const FileHandle handle =
          forReading ? OpenFileForReading(c.name) : OpenFile(c.name);
      EXPECT_EQ(kNoFile, handle) << c.label << ", reading " << forReading;
      EXPECT_EQ(c.code, LastFileError())
          << c.label << ", reading " << forReading;
      if (!forReading) {
        // The errno of the failed call, though the code's refinement looks
        // at the path again.
        EXPECT_EQ(c.systemError, LastSystemError()) << c.label;
      }
    }
  }
  EXPECT_FALSE(PathExists(Path("missing.txt")));

  const FileHandle handle = OpenFile(file);
  ASSERT_NE(kNoFile, handle);
  // CloseFile refuses 0, 1 and 2, so a handle in that range could not be closed again.
  EXPECT_GT(handle, 2);
  EXPECT_EQ(kFileOk, LastFileError());
  EXPECT_EQ(0, LastSystemError()) << "cleared with the code";
  // The write starts at position 0 and replaces the "A"; the file ends up as "B", not "AB".
  WriteBytes(handle, "B");
  EXPECT_EQ(kFileOk, LastFileError()) << "opened for writing";
  CloseFile(handle);
  EXPECT_EQ("B", FileBytes(file));
}

TEST_F(FileServicesTest, CreateEmptyFileCreatesOrCuts) {
  const std::string existing = MakeFile("a.txt", std::string(36, 'a'));
  CreateEmptyFile(existing);
  EXPECT_EQ(kFileOk, LastFileError());
  EXPECT_EQ("", FileBytes(existing));

  const std::string fresh = Path("new.txt");
  CreateEmptyFile(fresh);
  EXPECT_EQ(kFileOk, LastFileError());
  struct stat status;
  ASSERT_EQ(0, stat(fresh.c_str(), &status));
  EXPECT_TRUE(S_ISREG(status.st_mode));
  EXPECT_EQ(0, status.st_size);

  CreateEmptyFile(Path("nodir/new.txt"));
  EXPECT_EQ(kFilePathNotFound, LastFileError());
  // A directory gives the general code 75 even when creating, not the 87 of a read-only file.
  CreateEmptyFile(tempDir);
  EXPECT_EQ(kFileAccessDenied, LastFileError());
}

TEST_F(FileServicesTest, DeleteFileRemovesOnlyFiles) {
  const std::string file = MakeFile("a.txt", "A");
  DeleteFile(file);
  EXPECT_EQ(kFileOk, LastFileError());
  EXPECT_FALSE(PathExists(file));
  DeleteFile(file);
  EXPECT_EQ(kFileNotFound, LastFileError());
  DeleteFile(Path("nodir/a.txt"));
  EXPECT_EQ(kFilePathNotFound, LastFileError());
  // The directory is empty, so a deletion that also removed directories would succeed; unlink()
  // refuses it.
  const std::string directory = MakeDirectory("sub");
  DeleteFile(directory);
  EXPECT_EQ(kFileAccessDenied, LastFileError());
  EXPECT_TRUE(PathExists(directory));
}

}  // namespace
}  // namespace vorlix
