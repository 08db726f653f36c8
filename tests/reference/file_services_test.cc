/*
 * Checks the rules that the file services share, across their separate headers: a success clears
 * an earlier failure, bad names are refused alike, and missing permissions give the code meant for
 * each service. The first case runs a table of calls, each started from a failure left on purpose.
 * The last gives up root's rights in a child process and brings the results back as a vector,
 * which is compared entry by entry with a table in the same order.
 */
#include "reference/file_services.h"

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "gtest/gtest.h"
#include "reference/file_test_util.h"

namespace vorlix {
namespace {

using namespace std::string_literals;

// Each service of file_open.h, file_handles.h, file_records.h and
// text_lines.h starts from a code left by a failure and must leave 0 after
// its success (FileExists and CountPattern leave the code as it is).
TEST_F(FileServicesTest, EveryServiceClearsTheCodeWhenItStarts) {
  const std::string path = MakeFile("a.txt", "A\r\n");
  std::string scratch(256, '\0');
  std::string lineBuffer(70, '\0');
  const FileHandle handle = OpenFile(path);
  ASSERT_NE(kNoFile, handle);
  struct Service {
    const char* name;
    std::function<void()> call;
  };
  // The order matters: CreateEmptyFile makes the b.txt that DeleteFile removes. PutRecord and
  // WriteBytes put back the bytes that a.txt already holds, so later entries still find "A\r\n".
  // Where an entry closes what it opens, a failed open would pass kNoFile to CloseFile and show up
  // as code 52.
  const Service kServices[] = {
      {"OpenFile", [&] { CloseFile(OpenFile(path)); }},
      {"OpenFileForReading", [&] { CloseFile(OpenFileForReading(path)); }},
      {"OpenRegularFileForReading",
       [&] {
         bool notRegular = true;
         CloseFile(OpenRegularFileForReading(path, notRegular));
       }},
      {"CloseFile", [&] { CloseFile(OpenFileForReading(path)); }},
      {"FileSize", [&] { FileSize(handle); }},
      {"CountLines", [&] { CountLines(path, scratch); }},
      {"ReadLine", [&] { ReadLine(handle, lineBuffer); }},
      {"CreateEmptyFile", [&] { CreateEmptyFile(Path("b.txt")); }},
      {"DeleteFile", [&] { DeleteFile(Path("b.txt")); }},
      {"GetRecord",
       [&] {
         char record[2];
         GetRecord(handle, record, 1, 2);
       }},
      {"PutRecord", [&] { PutRecord(handle, "A\r", 1, 2); }},
      {"ReadBytes",
       [&] {
         char bytes[3];
         ReadBytes(handle, bytes, 3);
       }},
      {"ReadBytesAt",
       [&] {
         char bytes[2];
         ReadBytesAt(handle, 1, bytes, 2);
       }},
      {"WriteBytes", [&] { WriteBytes(handle, "A\r\n"); }},
      {"StartTextReader",
       [&] {
         TextReader reader;
         StartTextReader(reader, handle);
       }},
      {"ReadTextLine",
       [&] {
         TextReader reader;
         StartTextReader(reader, handle);
         // Starting the reader is a service too and clears the code, so a new failure is left here
         // for ReadTextLine itself to clear.
         CloseFile(kNoFile);
         ReadTextLine(reader);
       }},
      {"ReadTextPiece",
       [&] {
         TextReader reader;
         StartTextReader(reader, handle);
         CloseFile(kNoFile);
         std::string_view piece;
         bool lineEnds = false;
         ReadTextPiece(reader, piece, lineEnds);
       }},
  };
  for (const Service& service : kServices) {
    // Closing kNoFile is a handy failure: it sets both the code and the system error without
    // touching a file.
    CloseFile(kNoFile);
    ASSERT_EQ(kFileBadHandle, LastFileError());
    ASSERT_NE(0, LastSystemError());
    // Earlier entries move the shared handle's position, and a read at the end would find no line.
    // lseek() rewinds it without clearing the code left above, which FileSize, for one, would do.
    lseek(handle, 0, SEEK_SET);
    service.call();
    EXPECT_EQ(kFileOk, LastFileError()) << service.name;
    EXPECT_EQ(0, LastSystemError()) << service.name;
  }
  CloseFile(handle);
}

TEST_F(FileServicesTest, NamesAreRefusedWhenEmptyTooLongOrHoldingNul) {
  const std::string target = MakeFile("f.txt", "F\r\n");
  // Pad the path with "./" to PATH_MAX - 1 bytes, the most that fits with
  // the NUL behind it; one "/" more is too long.
  const std::string head = tempDir + "/";
  // The 5 is the length of "f.txt", which is added last.
  const size_t padding = PATH_MAX - 1 - head.size() - 5;
  // An odd padding takes one extra "/" so that the rest divides into pairs. With PATH_MAX 4096 and
  // a head of 21 bytes, the padding is 4069: one "/" and 2034 times "./".
  std::string longest = head + (padding % 2 == 1 ? "/" : "");
  for (size_t i = 0; i < padding / 2; ++i) {
    longest += "./";
  }
  longest += "f.txt";
  ASSERT_EQ(size_t{PATH_MAX - 1}, longest.size());
  const std::string tooLong = "/" + longest;

  std::string scratch(256, '\0');
  const FileHandle handle = OpenFileForReading(longest);
  EXPECT_NE(kNoFile, handle) << "PATH_MAX - 1 bytes fit";
  CloseFile(handle);
  EXPECT_EQ(1, CountLines(longest, scratch));
  // FileExists answers -1 for a file that is there and 0 for one that is not, the reverse of what
  // -1 means for CountLines just above.
  EXPECT_EQ(-1, FileExists(longest));

  // Cut at its NUL, the third name would be the target itself, so CreateEmptyFile would empty it
  // and DeleteFile remove it. The suffix s keeps the NUL in the strings.
  const std::string kBadNames[] = {"", tooLong, target + "\0"s, "f\0.txt"s};
  for (const std::string& name : kBadNames) {
    // The label gives the length, since a name may be empty, hold a NUL or run to thousands of
    // bytes.
    const std::string label = "name of " + std::to_string(name.size());
    EXPECT_EQ(kNoFile, OpenFile(name)) << label;
    EXPECT_EQ(kFileBadName, LastFileError()) << label;
    EXPECT_EQ(kNoFile, OpenFileForReading(name)) << label;
    EXPECT_EQ(kFileBadName, LastFileError()) << label;
    CreateEmptyFile(name);
    EXPECT_EQ(kFileBadName, LastFileError()) << label;
    DeleteFile(name);
    EXPECT_EQ(kFileBadName, LastFileError()) << label;
    EXPECT_EQ(-1, CountLines(name, scratch)) << label;
    EXPECT_EQ(kFileBadName, LastFileError()) << label;
    EXPECT_EQ(0, FileExists(name)) << label;
  }
  EXPECT_EQ("F\r\n", FileBytes(target)) << "a name with NUL touched the file";
}

// Root passes every permission check, so the checks run in a child that
// has become the user nobody (65534) when the tests run as root.
TEST_F(FileServicesTest, PermissionsGiveTheirCodes) {
  const std::string readOnly = MakeFile("readonly.txt", "KEEP");
  const std::string secret = MakeFile("secret.txt", "S");
  const std::string locked = MakeDirectory("locked");
  const std::string lockedFile = MakeFile("locked/kept.txt", "K");
  // The modes change only after all files are made, since locked/kept.txt needs a writable
  // directory. The temporary directory itself is opened to others so that the user nobody can
  // reach the files.
  ASSERT_EQ(0, chmod(readOnly.c_str(), 0444));
  ASSERT_EQ(0, chmod(secret.c_str(), 0000));
  ASSERT_EQ(0, chmod(locked.c_str(), 0555));
  ASSERT_EQ(0, chmod(tempDir.c_str(), 0755));

  constexpr int32_t kCannotDrop = -1000;
  const std::vector<int32_t> results = RunInChild([&]() {
    // The groups go first and the user last: once setuid() has given up root, the process may no
    // longer change its groups.
    if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 ||
                           setuid(65534) != 0)) {
      return std::vector<int32_t>{kCannotDrop};
    }
    std::vector<int32_t> values;
    const FileHandle reading = OpenFileForReading(readOnly);
    // A valid handle's number varies, so success is recorded as 0 and only a failure brings its
    // code.
    values.push_back(reading == kNoFile ? LastFileError() : 0);
    CloseFile(reading);
    values.push_back(OpenFile(readOnly));
    values.push_back(LastFileError());
    CreateEmptyFile(readOnly);
    values.push_back(LastFileError());
    CreateEmptyFile(locked + "/new.txt");
    values.push_back(LastFileError());
    values.push_back(OpenFileForReading(secret));
    values.push_back(LastFileError());
    std::string scratch(256, '\0');
    values.push_back(CountLines(secret, scratch));
    values.push_back(LastFileError());
    // Deleting needs write permission on the directory, not on the file, so the 0555 of "locked"
    // is what stops it.
    DeleteFile(lockedFile);
    values.push_back(LastFileError());
    return values;
  });
  // The directory is made writable again before the test can skip or fail, so that its file can be
  // removed afterwards.
  chmod(locked.c_str(), 0755);
  if (!results.empty() && results[0] == kCannotDrop) {
    GTEST_SKIP() << "running as root and cannot become nobody (65534)";
  }
  struct Expected {
    const char* label;
    int32_t value;
  };
  // The entries follow the order in which the child pushes its values; a push added there needs
  // its entry at the same place here.
  const Expected kExpected[] = {
      {"OpenFileForReading a read-only file: code", 0},
      {"OpenFile a read-only file: handle", kNoFile},
      {"OpenFile a read-only file: code", kFileAccessDenied},
      {"CreateEmptyFile a read-only file: code", kFileReadOnly},
      {"CreateEmptyFile in a locked directory: code", kFileNoAttributes},
      {"OpenFileForReading an unreadable file: handle", kNoFile},
      {"OpenFileForReading an unreadable file: code", kFileAccessDenied},
      {"CountLines an unreadable file", -1},
      {"CountLines an unreadable file: code", kFileAccessDenied},
      {"DeleteFile in a locked directory: code", kFileAccessDenied},
  };
  // A vector of another size stops the test here, before the loop would index past the table.
  ASSERT_EQ(std::size(kExpected), results.size());
  for (size_t i = 0; i < results.size(); ++i) {
    EXPECT_EQ(kExpected[i].value, results[i]) << kExpected[i].label;
  }
  EXPECT_EQ("KEEP", FileBytes(readOnly));
  EXPECT_FALSE(PathExists(locked + "/new.txt"));
  EXPECT_TRUE(PathExists(lockedFile));
}

}  // namespace
}  // namespace vorlix
