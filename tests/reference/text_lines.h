// The handle services for text, by the line ends of line_end.h: a line
// read through the caller's buffer, a file's line count, a file read a
// line at a time. Failures show in the result and LastFileError().
#ifndef VORLIX_REFERENCE_TEXT_LINES_H_
#define VORLIX_REFERENCE_TEXT_LINES_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "reference/file_handles.h"

namespace vorlix {

// Returns the next line of the file, or a piece of it, from the front of
// `lineBuffer`, whose length is the most one call reads: "AB" CR LF "CD"
// gives "AB", "CD", then "" with code 62. A longer line comes in pieces of
// that length, code 83 for each piece without a line end.
std::string_view ReadLine(FileHandle handle, std::string& lineBuffer);

// Returns the lines of the file `name`, read in blocks of `scratch`'s
// length, past any 1Ah: every line end (CR LF once), plus one for a last
// byte that is no CR or LF; -1 on a failure (a scratch under 256: code 83).
int32_t CountLines(std::string_view name, std::string& scratch);

// As CountLines, from the position of `handle` to its end, left there.
int32_t CountLinesOf(FileHandle handle, std::string& scratch);

// Reads a text file a line at a time; a 1Ah ends the data.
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
// Returns the next line without its line end; "" at the end or the mark.
std::string ReadTextLine(TextReader& reader);
// Sets `piece` to the next bytes, at most a buffer's worth, of the line
// that ReadTextLine would return, and `lineEnds` to whether they are its
// last, so that memory stays bounded. `piece` is valid until the next call.
void ReadTextPiece(TextReader& reader, std::string_view& piece, bool& lineEnds);

}  // namespace vorlix

#endif  // VORLIX_REFERENCE_TEXT_LINES_H_
