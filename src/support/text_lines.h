// The handle services for text: a line read through a buffer the caller
// supplies, a text file's line count, and a text file read a line at a
// time, by the line ends of line_end.h; bytes are never translated.
// Failures show in the result and LastFileError().
#ifndef VORLIX_SUPPORT_TEXT_LINES_H_
#define VORLIX_SUPPORT_TEXT_LINES_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "support/file_handles.h"

namespace vorlix {

// Returns the next line of the file, or a piece of it, from the front of
// `lineBuffer`, whose length is the most that one call reads: "AB" CR LF
// "CD" gives "AB", then "CD", then the empty text with code 62. A line of
// the buffer's length or longer comes back in pieces of that length, with
// code 83 for each piece that has no line end.
std::string_view ReadLine(FileHandle handle, std::string& lineBuffer);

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

#endif  // VORLIX_SUPPORT_TEXT_LINES_H_
