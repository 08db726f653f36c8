// Lines of download logs and text files, and a text file's line count,
// read through a buffer with the line ends of line_end.h; bytes are never
// translated. Failures show in the result and LastFileError().
#ifndef VORLIX_SUPPORT_LINE_READER_H_
#define VORLIX_SUPPORT_LINE_READER_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "support/file_handles.h"

namespace vorlix {

// One line of a download log by line_end.h's rule.
struct LineSplit {
  size_t textLength;  // bytes of the line's text, before any 1Ah is dropped
  size_t consumed;    // bytes taken, the line end included
  bool foundCr;       // whether a line end ended the text
};
// Splits the first line off `bytes`: without a line end all of `bytes` is
// the text; a CR that is the last byte is taken alone.
LineSplit SplitLine(std::string_view bytes);

// Returns the next line of the file, or a piece of it, from the front of
// `lineBuffer`, whose length is the most that one call reads: "AB" CR LF
// "CD" gives "AB", then "CD", then the empty text with code 62. A line of
// the buffer's length or longer comes back in pieces of that length, with
// code 83 for each piece that has no line end.
std::string_view ReadLine(FileHandle handle, std::string& lineBuffer);

// A line reader's source other than its file: gives what one read() of up
// to `size` bytes would (the count, 0 at the end, or -1 with errno).
using LineSourceRead = int64_t (*)(void* source, char* buffer, size_t size);

// Reads whole lines through a large buffer with ReadLine's rule: one
// system call per buffer, memory bounded by the longest line.
struct LineReader {
  FileHandle handle = kNoFile;
  int64_t bytesLeft = 0;  // of the file still to be read through the buffer
  // When not negative, the offset of the next read, which leaves the file
  // position alone, so that readers may share one handle.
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
// Bytes of no meaning behind the data that may always be read, so that a
// scan may load a block from any unread byte without a bounds check.
inline constexpr size_t kLineReaderPadding = 128;
// Returns the room for data; it grows only for a longer line.
inline size_t LineReaderRoom(const LineReader& reader) {
  return reader.buffer.size() - kLineReaderPadding;
}
// Returns the buffered bytes not handed out (padded as above).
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
// As StartLineReader, from byte `offset` on, by reads at an offset that
// leave the file position alone.
void StartLineReaderAt(LineReader& reader, FileHandle handle, int64_t offset,
                       int64_t byteLimit,
                       size_t bufferSize = kLineReaderBufferSize);
// As StartLineReader, for every byte that `read(source, ...)` gives; a
// failed read leaves the code for its errno, as a file's does.
void StartLineReaderFrom(LineReader& reader, LineSourceRead read, void* source,
                         size_t bufferSize = kLineReaderBufferSize);
// Sets `line` to the next whole line and returns true, or returns false at
// the end of the data or after a failed read (LastFileError() tells which).
// `line` stays valid until the next call.
bool ReadWholeLine(LineReader& reader, std::string_view& line);

// As ReadWholeLine, but the buffer never grows: a line that fills it comes
// in pieces of at most LineReaderRoom(reader) bytes with `lineEnds` false,
// then a last one with `lineEnds` true and ReadWholeLine's rule for a 1Ah.
// A piece that does not end its line never ends with a 1Ah (it may be the
// line's last byte); a line that fits comes as one piece.
bool ReadLinePiece(LineReader& reader, std::string_view& piece, bool& lineEnds);

// Returns the lines of the file `name`, read in blocks of `scratch`'s
// length, past any 1Ah: every line end (CR LF once), plus one for a last
// byte that is no CR or LF. Returns -1 when the file cannot be opened or
// read, or `scratch` is shorter than 256 bytes (code 83).
int32_t CountLines(std::string_view name, std::string& scratch);

// Counts the lines of the open file `handle` from its position to its end,
// as CountLines does, and leaves the position at the end.
int32_t CountLinesOf(FileHandle handle, std::string& scratch);

// Reads a text file a line at a time by line_end.h's rule; a 1Ah ends the
// data.
struct TextReader {
  FileHandle handle = kNoFile;
  std::string buffer;
  size_t begin = 0;
  size_t end = 0;
  bool endOfData = false;  // the end of the file or the mark was reached
  bool markSeen = false;   // the data ended at an end-of-file mark
};
// StartTextReader's buffer size unless told otherwise.
inline constexpr size_t kTextReaderBufferSize = size_t{64} << 10;
// Prepares `reader` to read `handle` from its current position through a
// buffer of `bufferSize` bytes (at least 2).
void StartTextReader(TextReader& reader, FileHandle handle,
                     size_t bufferSize = kTextReaderBufferSize);
// Returns the next line without its line end. A read at the end of the
// data, or at the mark, gives the empty text.
std::string ReadTextLine(TextReader& reader);
// Sets `piece` to the next bytes, at most a buffer's worth, of the line
// that ReadTextLine would return, and `lineEnds` to whether they are its
// last, so that memory stays bounded. `piece` is valid until the next call.
void ReadTextPiece(TextReader& reader, std::string_view& piece, bool& lineEnds);

}  // namespace vorlix

#endif  // VORLIX_SUPPORT_LINE_READER_H_
