// Lines of files, read through a buffer that the caller supplies or that a
// reader keeps: the lines of download logs, of text files, and the count of
// a text file's lines. Where each line ends is the business of line_end.h.
// Bytes are never translated. Each service reports failure through its
// result and LastFileError().
#ifndef VORLIX_SUPPORT_LINE_READER_H_
#define VORLIX_SUPPORT_LINE_READER_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "support/file_handles.h"

namespace vorlix {

// The line rule shared by the readers of download logs, as line_end.h
// defines it: a line ends at CR LF, at a CR alone or at an LF alone; a 1Ah
// that ends a line's text is dropped.
struct LineSplit {
  size_t textLength;  // bytes of the line's text, before any 1Ah is dropped
  size_t consumed;    // bytes taken, the line end included
  bool foundCr;       // whether a line end ended the text
};
// Splits the first line off `bytes`. Without a line end the whole of
// `bytes` is the text, and consumed equals its length; a CR that is the
// last byte is taken alone.
LineSplit SplitLine(std::string_view bytes);

// Returns the next line of the file, or a piece of it, from the front of
// `lineBuffer`, whose length is the most that one call reads: "AB" CR LF
// "CD" gives "AB", then "CD", then the empty text with code 62. A line of
// the buffer's length or longer comes back in pieces of that length, with
// code 83 for each piece that has no line end.
std::string_view ReadLine(FileHandle handle, std::string& lineBuffer);

// Where a line reader's bytes come from when they are not the file's own:
// gives what one read() of up to `size` bytes would, the bytes read, 0 at
// the end, or -1 with errno set.
using LineSourceRead = int64_t (*)(void* source, char* buffer, size_t size);

// Reads whole lines of a file through a large buffer with ReadLine's rule:
// one system call per buffer, not per line, and memory bounded by the
// longest line.
struct LineReader {
  FileHandle handle = kNoFile;
  int64_t bytesLeft = 0;  // of the file still to be read through the buffer
  // When not negative, the offset in the file of the next read, which
  // neither uses nor moves the file position: several readers may share
  // one handle.
  int64_t readAt = -1;
  // When set, the bytes come from `readSource(source, ...)`, not the handle.
  LineSourceRead readSource = nullptr;
  void* source = nullptr;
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
// Prepares `reader` to read at most `byteLimit` bytes of `handle` from its
// byte `offset` on, by reads at an offset that leave the file position
// alone, through a buffer of `bufferSize` bytes to begin with.
void StartLineReaderAt(LineReader& reader, FileHandle handle, int64_t offset,
                       int64_t byteLimit,
                       size_t bufferSize = kLineReaderBufferSize);
// Prepares `reader` to read every byte that `read(source, ...)` gives,
// through a buffer of `bufferSize` bytes to begin with. A failed read
// leaves the code for its errno, as a failed read of a file does.
void StartLineReaderFrom(LineReader& reader, LineSourceRead read, void* source,
                         size_t bufferSize = kLineReaderBufferSize);
// Sets `line` to the next whole line and returns true, or returns false at
// the end of the data or after a failed read (LastFileError() tells which).
// `line` stays valid until the next call.
bool ReadWholeLine(LineReader& reader, std::string_view& line);

// Sets `piece` to the next piece of a line and returns true, or returns
// false at the end of the data or after a failed read (LastFileError()
// tells which). The buffer never grows: a line that fills it comes in
// pieces of at most LineReaderRoom(reader) bytes with `lineEnds` false,
// then a last piece with `lineEnds` true, without its line end and with
// ReadWholeLine's rule for a 1Ah that ends it. A piece that does not end
// its line never ends with a 1Ah, which may be the line's last byte. A
// line that ReadWholeLine gives whole comes as one piece that ends it.
// `piece` stays valid until the next call.
bool ReadLinePiece(LineReader& reader, std::string_view& piece, bool& lineEnds);

// Returns the number of lines of the file `name`, counted in blocks of the
// scratch buffer's length with the line ends of line_end.h, past any 1Ah:
// every line end (a CR LF pair once), plus one when the file is not empty
// and its last byte is neither CR nor LF. Returns -1 when the file cannot be
// opened or read, or when the scratch buffer is shorter than 256 bytes (code
// 83).
int32_t CountLines(std::string_view name, std::string& scratch);

// Counts the lines of the open file `handle` from its position to its end,
// as CountLines does, and leaves the position at the end.
int32_t CountLinesOf(FileHandle handle, std::string& scratch);

// Reads a text file a line at a time with the rule of line_end.h: a line
// ends at CR LF, at a CR alone or at an LF alone; an end-of-file mark (1Ah)
// ends the data.
struct TextReader {
  FileHandle handle = kNoFile;
  std::string buffer;
  size_t begin = 0;
  size_t end = 0;
  bool endOfData = false;  // the end of the file or the mark was reached
  bool markSeen = false;   // the data ended at an end-of-file mark
};
// The size of the buffer that StartTextReader allocates unless told
// otherwise.
inline constexpr size_t kTextReaderBufferSize = size_t{64} << 10;
// Prepares `reader` to read `handle` from its current position through a
// buffer of `bufferSize` bytes (at least 2).
void StartTextReader(TextReader& reader, FileHandle handle,
                     size_t bufferSize = kTextReaderBufferSize);
// Returns the next line without its line end. A read at the end of the
// data, or at the mark, gives the empty text.
std::string ReadTextLine(TextReader& reader);
// Sets `piece` to the next bytes of the line that ReadTextLine would
// return, at most the reader's buffer at a time, and `lineEnds` to whether
// they are its last: the pieces up to one that ends the line are that
// line. Memory stays bounded whatever the line's length. `piece` stays
// valid until the next call.
void ReadTextPiece(TextReader& reader, std::string_view& piece, bool& lineEnds);

}  // namespace vorlix

#endif  // VORLIX_SUPPORT_LINE_READER_H_
