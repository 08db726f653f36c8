/*
 * Checks records addressed by number and runs of bytes, both at the file position and at an
 * offset. Buffers are filled with '#' before most reads, so the bytes that a short or refused read
 * must leave alone can be seen. The file position is set and read with lseek() directly, which
 * leaves LastFileError() as it was. Refused arguments must neither move the position nor change
 * the file.
 */
#include "reference/file_records.h"

#include <unistd.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "gtest/gtest.h"
#include "reference/file_open.h"
#include "reference/file_test_util.h"

namespace vorlix {
namespace {

using namespace std::string_literals;

TEST_F(FileServicesTest, PutRecordAppendsAtSizeOverLengthPlusOne) {
  const std::string start =
      "0123456789ab"
      "cdefghijklmn"
      "opqrstuvwxyz";
  const std::string path = MakeFile("r.dat", start);
  const FileHandle handle = OpenFile(path);
  ASSERT_NE(kNoFile, handle);
  // The file holds 36 bytes, so 36 / 12 + 1 = 4 is the first free record. It begins at byte (4 -
  // 1) * 12 = 36, the end of the file, and writing it leaves the position at 48.
  const int64_t recordNumber = FileSize(handle) / 12 + 1;
  ASSERT_EQ(4, recordNumber);
  PutRecord(handle, "RECORD-FOUR!", recordNumber, 12);
  EXPECT_EQ(kFileOk, LastFileError());
  EXPECT_EQ(48, lseek(handle, 0, SEEK_CUR));

  // Record 2 covers bytes 12 to 23. It comes without a NUL at its end, so the view needs its
  // length.
  char record[12];
  GetRecord(handle, record, 2, 12);
  EXPECT_EQ(kFileOk, LastFileError());
  EXPECT_EQ("cdefghijklmn", std::string_view(record, 12));
  CloseFile(handle);
  EXPECT_EQ(start + "RECORD-FOUR!", FileBytes(path));
}

TEST_F(FileServicesTest, GetRecordLeavesTheRestOfTheBufferOnAShortRead) {
  const FileHandle handle = OpenFile(MakeFile("r.dat", std::string(40, 'r')));
  ASSERT_NE(kNoFile, handle);
  struct Case {
    const char* label;
    int64_t recordNumber;
    uint16_t recordLength;
    std::string buffer;  // what the 12-byte buffer holds afterwards
    int16_t code;
  };
  // Of the 40 bytes, three records take 36, so record 4 finds 4 bytes and leaves 8 '#'. Record 5
  // would begin at 48 and finds none. INT64_MIN is refused as below 1 before anything is
  // subtracted from it, and INT64_MAX because its offset passes 64 bits.
  const Case kCases[] = {
      {"record 1", 1, 12, std::string(12, 'r'), kFileOk},
      {"record 4 of 40 bytes", 4, 12, "rrrr########", kFileEnd},
      {"past the end", 5, 12, std::string(12, '#'), kFileEnd},
      {"length 0", 1, 0, std::string(12, '#'), kFileBadLength},
      {"record 0", 0, 12, std::string(12, '#'), kFileOtherError},
      {"record -3", -3, 12, std::string(12, '#'), kFileOtherError},
      {"record INT64_MIN",
       INT64_MIN,
       12,
       std::string(12, '#'),
       kFileOtherError},
      {"record INT64_MAX",
       INT64_MAX,
       12,
       std::string(12, '#'),
       kFileOtherError},
  };
  for (const Case& c : kCases) {
    // No record of 12 bytes begins at 7, so a seek made before a refusal would show.
    ASSERT_EQ(7, lseek(handle, 7, SEEK_SET));
    std::string buffer(12, '#');
    GetRecord(handle, buffer.data(), c.recordNumber, c.recordLength);
    EXPECT_EQ(c.buffer, buffer) << c.label;
    EXPECT_EQ(c.code, LastFileError()) << c.label;
    if (c.code == kFileBadLength || c.code == kFileOtherError) {
      EXPECT_EQ(7, lseek(handle, 0, SEEK_CUR)) << c.label << " moved";
    }
  }
  CloseFile(handle);
}

TEST_F(FileServicesTest, PutRecordRefusesBadNumbersAndLengths) {
  const std::string path = MakeFile("r.dat", "abc");
  const FileHandle handle = OpenFile(path);
  ASSERT_NE(kNoFile, handle);
  PutRecord(handle, "XYZ", 1, 0);
  EXPECT_EQ(kFileBadLength, LastFileError());
  PutRecord(handle, "XYZ", 0, 3);
  EXPECT_EQ(kFileOtherError, LastFileError());
  // INT64_MAX - 1 is more than INT64_MAX / 3, so the offset is refused before it is multiplied
  // out.
  PutRecord(handle, "XYZ", INT64_MAX, 3);
  EXPECT_EQ(kFileOtherError, LastFileError());
  CloseFile(handle);
  EXPECT_EQ("abc", FileBytes(path));

  const FileHandle readOnly = OpenFileForReading(path);
  // The number and length are valid and the seek succeeds; it is the write that fails, as the
  // descriptor is open for reading only.
  PutRecord(readOnly, "XYZ", 1, 3);
  EXPECT_EQ(kFileBadHandle, LastFileError());
  CloseFile(readOnly);
}

TEST_F(FileServicesTest, ReadBytesAndWriteBytesMoveAllTheBytes) {
  const std::string path = MakeFile("b.dat", "");
  const FileHandle handle = OpenFile(path);
  ASSERT_NE(kNoFile, handle);
  // The seven bytes include CR LF, 0x1A and a NUL, none of which may be changed or end the
  // transfer. The suffix s keeps the bytes behind the NUL in the string.
  WriteBytes(handle, "AB\r\n\x1A\0Z"s);
  EXPECT_EQ(kFileOk, LastFileError());
  ASSERT_EQ(0, lseek(handle, 0, SEEK_SET));
  std::string buffer(10, '#');
  EXPECT_EQ(7, ReadBytes(handle, buffer.data(), 10));
  EXPECT_EQ("AB\r\n\x1A\0Z###"s, buffer);
  // At the end of the file the result is 0 with no failure; -1 is kept for errors.
  EXPECT_EQ(0, ReadBytes(handle, buffer.data(), 10));
  CloseFile(handle);
  EXPECT_EQ(-1, ReadBytes(handle, buffer.data(), 10));
  EXPECT_EQ(kFileBadHandle, LastFileError());
  WriteBytes(kNoFile, "A");
  EXPECT_EQ(kFileBadHandle, LastFileError());
}

// Reads at an offset come from there, stop at the end of the file, leave
// the file position where it was, and refuse a negative offset or size.
TEST_F(FileServicesTest, ReadBytesAtReadsAtTheOffsetAndLeavesThePosition) {
  const std::string path = MakeFile("c.dat", "0123456789");
  const FileHandle handle = OpenFile(path);
  ASSERT_NE(kNoFile, handle);
  ASSERT_EQ(3, lseek(handle, 3, SEEK_SET));
  struct Case {
    int64_t offset;
    int64_t size;
    int64_t got;
    std::string bytes;  // the buffer of 6 bytes afterwards
  };
  // {6, 6} finds only 4 bytes before the end, and offsets 10 and 40 find none; these are short
  // results, not failures. A size of 0 reads nothing, while a negative offset or size is refused
  // with code 127.
  const Case kCases[] = {
      {0, 4, 4, "0123##"},
      {6, 6, 4, "6789##"},
      {10, 3, 0, "######"},
      {40, 3, 0, "######"},
      {2, 0, 0, "######"},
      {-1, 2, -1, "######"},
      {1, -2, -1, "######"},
  };
  for (const Case& c : kCases) {
    std::string buffer(6, '#');
    EXPECT_EQ(c.got, ReadBytesAt(handle, c.offset, buffer.data(), c.size))
        << c.offset << "+" << c.size;
    EXPECT_EQ(c.bytes, buffer) << c.offset << "+" << c.size;
    EXPECT_EQ(c.got < 0 ? kFileOtherError : kFileOk, LastFileError());
  }
  // Seven calls later the position is still the 3 set at the start.
  EXPECT_EQ(3, lseek(handle, 0, SEEK_CUR));
  CloseFile(handle);
  std::string buffer(6, '#');
  EXPECT_EQ(-1, ReadBytesAt(handle, 0, buffer.data(), 2));
  EXPECT_EQ(kFileBadHandle, LastFileError());
}

}  // namespace
}  // namespace vorlix
