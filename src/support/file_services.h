// Handle file services: files reached through system file handles, with
// fixed-length records addressed by number, lines read through a buffer the
// caller supplies, line counts and a file's existence, size, creation and
// deletion. Bytes are never translated. No service prints or ends the
// program: each reports failure through its result and LastFileError().
#ifndef VORLIX_SUPPORT_FILE_SERVICES_H_
#define VORLIX_SUPPORT_FILE_SERVICES_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vorlix {

// A system file handle; kNoFile stands for no file.
using FileHandle = int16_t;
inline constexpr FileHandle kNoFile = -1;

// Codes of LastFileError().
inline constexpr int16_t kFileOk = 0;
inline constexpr int16_t kFileBadName = 64;         // empty or too long
inline constexpr int16_t kFileNotFound = 53;
inline constexpr int16_t kFilePathNotFound = 76;    // a directory is missing
inline constexpr int16_t kFileTooManyOpen = 78;
inline constexpr int16_t kFileAccessDenied = 75;
inline constexpr int16_t kFileBadHandle = 52;
inline constexpr int16_t kFileReadOnly = 87;        // CreateEmptyFile only
inline constexpr int16_t kFileNoAttributes = 67;    // CreateEmptyFile only
inline constexpr int16_t kFileBadLength = 83;       // also: line too long
inline constexpr int16_t kFileEnd = 62;             // end before record/line
inline constexpr int16_t kFileDiskFull = 61;        // fewer bytes written
inline constexpr int16_t kFileWriteProtected = 70;  // read-only file system
inline constexpr int16_t kFileDeviceError = 57;     // I/O error
inline constexpr int16_t kFileOtherError = 127;

// Returns the code of the last failed service, 0 after a success. Every
// service but FileExists and CountPattern clears it when it starts.
int16_t LastFileError();

// Opens an existing file for reading and writing; never creates one.
// Returns its handle, or kNoFile.
FileHandle OpenFile(std::string_view name);

// Opens an existing file for reading only. Returns its handle, or kNoFile.
FileHandle OpenFileForReading(std::string_view name);

// Creates `name` as an empty ordinary file, cutting an existing one to
// length 0, and closes it again.
void CreateEmptyFile(std::string_view name);

// Opens `name` for reading and writing, creating it as an ordinary file
// when it does not exist, waits until no other process holds it, and cuts
// it to length 0. The file stays locked against other callers of this
// routine until its handle is closed, so that two runs never share it.
// Returns its handle, or kNoFile.
FileHandle CreateLockedEmptyFile(std::string_view name);

// Closes `handle`. Handles 0, 1 and 2 are never closed (code 52), nor are
// unknown ones, kNoFile included.
void CloseFile(FileHandle handle);

// Deletes the file `name`.
void DeleteFile(std::string_view name);

// Returns -1 when a regular file matches `name`, 0 otherwise. "*" and "?"
// in the last component match like a directory search; directories never
// count, hidden dot-files do. Leaves LastFileError() as it is.
int16_t FileExists(std::string_view name);

// Returns the size of the open file in bytes, or -1; the file position is
// the same after the call as before.
int64_t FileSize(FileHandle handle);

// Reads record `recordNumber` (counted from 1) of `recordLength` bytes into
// the front of `buffer`. A short read leaves what came at the front and the
// rest of the buffer unchanged (code 62).
// REQUIRES: `buffer` holds at least `recordLength` bytes.
void GetRecord(FileHandle handle, char* buffer, int64_t recordNumber,
               uint16_t recordLength);

// Writes the first `recordLength` bytes of `buffer` as record
// `recordNumber`; a record at or after the end extends the file.
void PutRecord(FileHandle handle, const char* buffer, int64_t recordNumber,
               uint16_t recordLength);

// Reads up to `size` bytes at the file position into `buffer`, retrying
// short reads until `size` bytes came or the file ended. Returns the number
// of bytes read, or -1.
int64_t ReadBytes(FileHandle handle, char* buffer, int64_t size);

// Writes all of `bytes` at the file position; a short write is code 61.
void WriteBytes(FileHandle handle, std::string_view bytes);

// The line rule shared by the readers of download logs: a line runs up to a
// CR; the CR and the one byte behind it, whatever it is, are skipped; a 1Ah
// that ends a line's text is dropped.
struct LineSplit {
  size_t textLength;  // bytes of the line's text, before any 1Ah is dropped
  size_t consumed;    // bytes taken, the CR and the byte behind it included
  bool foundCr;       // whether a CR ended the text
};
// Splits the first line off `bytes`. Without a CR the whole of `bytes` is
// the text, and consumed equals its length.
LineSplit SplitLine(std::string_view bytes);

// Returns the next line of the file, or a piece of it, from the front of
// `lineBuffer`, whose length is the most that one call reads: "AB" CR LF
// "CD" gives "AB", then "CD", then the empty text with code 62. A line of
// the buffer's length or longer comes back in pieces of that length, with
// code 83 for each piece that has no CR.
std::string_view ReadLine(FileHandle handle, std::string& lineBuffer);

// Reads whole lines of a file through a large buffer with ReadLine's rule:
// one system call per buffer, not per line, and memory bounded by the
// longest line.
struct LineReader {
  FileHandle handle = kNoFile;
  int64_t bytesLeft = 0;  // of the file still to be read through the buffer
  std::string buffer;  // the room for data, then kLineReaderPadding bytes
  size_t begin = 0;    // first unread byte in buffer
  size_t end = 0;      // one past the last valid byte in buffer
};
// The size of the buffer that StartLineReader allocates unless told otherwise.
inline constexpr size_t kLineReaderBufferSize = size_t{1} << 20;
// Bytes behind a line reader's room for data that may always be read, with
// values of no meaning: a scan may load a block of bytes from any unread
// byte without first checking where the data ends.
inline constexpr size_t kLineReaderPadding = 128;
// Returns the most bytes of data that the buffer of `reader` holds now; it
// grows only for a line longer than it.
inline size_t LineReaderRoom(const LineReader& reader) {
  return reader.buffer.size() - kLineReaderPadding;
}
// Returns the bytes that `reader` has buffered and not handed out, which
// may be read up to kLineReaderPadding bytes past their end.
inline std::string_view BufferedBytes(const LineReader& reader) {
  return {reader.buffer.data() + reader.begin, reader.end - reader.begin};
}
// Takes the first `count` bytes of BufferedBytes(reader) as read.
inline void TakeBufferedBytes(LineReader& reader, size_t count) {
  reader.begin += count;
}
// Prepares `reader` to read at most `byteLimit` bytes of `handle` from its
// current position (the file's size when the run starts, say), through a
// buffer of `bufferSize` bytes (at least 1) to begin with.
void StartLineReader(LineReader& reader, FileHandle handle, int64_t byteLimit,
                     size_t bufferSize = kLineReaderBufferSize);
// Sets `line` to the next whole line and returns true, or returns false at
// the end of the data or after a failed read (LastFileError() tells which).
// `line` stays valid until the next call.
bool ReadWholeLine(LineReader& reader, std::string_view& line);

// Returns the number of lines of the file `name`, counted in blocks of the
// scratch buffer's length: every CR, plus one when the last byte that is
// not an LF is not a CR. Returns -1 when the file cannot be opened or read,
// or when the scratch buffer is shorter than 256 bytes (code 83).
int32_t CountLines(std::string_view name, std::string& scratch);

// Returns how many times `pattern` occurs in `text` without overlapping;
// "?" in the pattern matches any byte. 0 when either is empty. The count
// wraps at 16 bits. Leaves LastFileError() as it is.
int16_t CountPattern(std::string_view text, std::string_view pattern);

// Reads a text file a line at a time: a line runs up to a CR; an LF right
// behind the CR is skipped, an LF anywhere else is an ordinary byte; an
// end-of-file mark (1Ah) ends the data.
struct TextReader {
  FileHandle handle = kNoFile;
  std::string buffer;
  size_t begin = 0;
  size_t end = 0;
  bool endOfData = false;  // the end of the file or the mark was reached
  bool markSeen = false;   // the data ended at an end-of-file mark
};
// Prepares `reader` to read `handle` from its current position.
void StartTextReader(TextReader& reader, FileHandle handle);
// Returns the next line without its line end. A read at the end of the
// data, or at the mark, gives the empty text.
std::string ReadTextLine(TextReader& reader);

}  // namespace vorlix

#endif  // VORLIX_SUPPORT_FILE_SERVICES_H_
