// Lines of download logs by line_end.h's rule, read through a buffer from
// a descriptor or another source, bytes as they are. A failed read ends
// the data and leaves its error number in the reader.
#ifndef VORLIX_SUPPORT_TEXT_LINE_READER_H_
#define VORLIX_SUPPORT_TEXT_LINE_READER_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "support/posix/posix.h"

namespace vorlix {

// One line of a download log by line_end.h's rule.
struct LineSplit {
  size_t textLength;  // bytes of the line's text, before any 1Ah is dropped
  size_t consumed;    // bytes taken, the line end included
  bool foundCr;       // whether a line end ended the text
};
// Splits off `bytes`' first line: all without a line end, a last CR alone.
LineSplit SplitLine(std::string_view bytes);
// Returns where the line end at `at` of `bytes`, `length` bytes long,
// stops when the data ends with `bytes`: at their end if it would go on.
size_t LineEndStop(std::string_view bytes, size_t at, size_t length);

// A line reader's source other than its file: gives what one read of up
// to `size` bytes would (the count, 0 at the end, or an error number).
using LineSourceRead = posix::Result<size_t> (*)(void* source, char* buffer,
                                                 size_t size);

// Reads lines with one system call a buffer; memory follows the longest line.
struct LineReader {
  int fd = -1;
  int64_t bytesLeft = 0;  // of the file still to be read through the buffer
  int64_t readAt = -1;  // when not negative, where the next pread reads
  // When set, the bytes come from `readSource(source, ...)`, not `fd`.
  LineSourceRead readSource = nullptr;
  void* source = nullptr;
  std::string buffer;  // the room for data, then kLineReaderPadding bytes
  size_t begin = 0;    // first unread byte in buffer
  size_t end = 0;      // one past the last valid byte in buffer
  int error = 0;       // the error number of a failed read; 0 while none
};
// The size of the buffer that StartLineReader allocates unless told otherwise.
inline constexpr size_t kLineReaderBufferSize = size_t{1} << 20;
// Readable bytes behind the data: a block may load from any unread byte.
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
// Prepares `reader` for at most `byteLimit` bytes of `fd` from its position,
// through a buffer of `bufferSize` bytes (at least 1) to begin with.
void StartLineReader(LineReader& reader, int fd, int64_t byteLimit,
                     size_t bufferSize = kLineReaderBufferSize);
// As StartLineReader, from byte `offset` on, leaving the position alone.
void StartLineReaderAt(LineReader& reader, int fd, int64_t offset,
                       int64_t byteLimit,
                       size_t bufferSize = kLineReaderBufferSize);
// As StartLineReader, for every byte that `read(source, ...)` gives.
void StartLineReaderFrom(LineReader& reader, LineSourceRead read, void* source,
                         size_t bufferSize = kLineReaderBufferSize);
// Sets `line`, valid until the next call, to the next whole line; false at
// the end of the data or after a failed read (`reader.error` tells which).
bool ReadWholeLine(LineReader& reader, std::string_view& line);

// As ReadWholeLine, the buffer never growing: a line that fills it comes in
// pieces of at most LineReaderRoom(reader), `lineEnds` true only on the last
// (which keeps ReadWholeLine's 1Ah rule); no other piece ends with a 1Ah.
bool ReadLinePiece(LineReader& reader, std::string_view& piece, bool& lineEnds);

}  // namespace vorlix

#endif  // VORLIX_SUPPORT_TEXT_LINE_READER_H_
