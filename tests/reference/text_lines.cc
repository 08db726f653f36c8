#include "reference/text_lines.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "reference/file_errors.h"
#include "reference/file_open.h"
#include "support/text/line_end.h"
#include "support/text/line_reader.h"
#include "support/posix/posix.h"

namespace vorlix {

namespace {

constexpr size_t kMinScratchSize = 256;

// Moves the file position from behind `bytes`, the bytes just read, to
// behind the line end at `at` of them. The bytes of the line end that were
// not read are read first, as its length may turn on them ("AB" CR | LF in
// a 3-byte buffer). Returns 0, or the error number of a call that failed.
int MoveBehindLineEnd(FileHandle handle, std::string_view bytes, size_t at) {
  const size_t buffered = bytes.size() - at;  // from the line end's start
  char held[kLongestLineEnd];  // the first bytes from the line end's start
  size_t known = std::min(buffered, kLongestLineEnd);
  std::memcpy(held, bytes.data() + at, known);
  if (known < kLongestLineEnd) {
    const posix::Result<size_t> more =
        posix::Read(handle, held + known, kLongestLineEnd - known);
    if (!more.ok()) {
      return more.error;
    }
    known += more.value;
  }
  const size_t length = LineEndLength({held, known}, 0);
  const size_t stop = length == kLineEndOpen ? known : length;
  const size_t behind = std::max(buffered, known);  // where the position is
  const int64_t move =
      static_cast<int64_t>(stop) - static_cast<int64_t>(behind);
  return move == 0 ? 0 : posix::Seek(handle, move, SEEK_CUR).error;
}

// Returns whether `text`, the bytes behind the last line end of a text file,
// make a last line that CountLines counts.
bool MakesLastLine(std::string_view text) {
  for (const char byte : text) {
    if (CountsAsLastLine(byte)) {
      return true;
    }
  }
  return false;
}

// Moves the unread bytes of `reader`, the start of a line end at most, to
// the front of its buffer and reads once into the room behind them. Returns
// false at the end of the file or after a failed read; both end the data.
bool RefillTextReader(TextReader& reader) {
  char* data = reader.buffer.data();
  const size_t kept = reader.end - reader.begin;
  std::memmove(data, data + reader.begin, kept);
  const posix::Result<size_t> got =
      posix::Read(reader.handle, data + kept, reader.buffer.size() - kept);
  if (!got.ok()) {
    SetFileError(CodeForErrno(got.error));
  }
  reader.begin = 0;
  reader.end = kept + got.value;
  if (got.value == 0) {
    reader.endOfData = true;
    return false;
  }
  return true;
}

}  // namespace

std::string_view ReadLine(FileHandle handle, std::string& lineBuffer) {
  ClearFileError();
  if (lineBuffer.empty()) {
    SetFileError(kFileBadLength);
    return {};
  }
  const posix::Result<size_t> got =
      posix::Read(handle, lineBuffer.data(), lineBuffer.size());
  if (!got.ok()) {
    SetFileError(CodeForErrno(got.error));
    return {};
  }
  if (got.value == 0) {
    SetFileError(kFileEnd);
    return {};
  }
  const std::string_view bytes(lineBuffer.data(), got.value);
  const LineSplit split = SplitLine(bytes);
  if (split.foundCr) {
    if (const int error = MoveBehindLineEnd(handle, bytes, split.textLength)) {
      SetFileError(CodeForErrno(error));
    }
  } else if (bytes.size() == lineBuffer.size()) {
    SetFileError(kFileBadLength);
  }
  return LogLineText(bytes.substr(0, split.textLength));
}

int32_t CountLines(std::string_view name, std::string& scratch) {
  const FileHandle handle = OpenFileForReading(name);
  if (handle == kNoFile) {
    return -1;
  }
  const int32_t count = CountLinesOf(handle, scratch);
  (void)posix::Close(handle);
  return count;
}

int32_t CountLinesOf(FileHandle handle, std::string& scratch) {
  ClearFileError();
  if (scratch.size() < kMinScratchSize) {
    SetFileError(kFileBadLength);
    return -1;
  }
  int64_t count = 0;
  bool lastLine = false;  // the bytes behind the last line end make a line
  size_t kept = 0;        // bytes of a line end that a block's end cut
  while (true) {
    const posix::Result<size_t> got =
        posix::Read(handle, scratch.data() + kept, scratch.size() - kept);
    if (!got.ok()) {
      SetFileError(CodeForErrno(got.error));
      return -1;
    }
    const bool dataEnds = got.value == 0;
    const std::string_view block(scratch.data(), kept + got.value);
    size_t lineAt = 0;          // behind the last line end in the block
    size_t cut = block.size();  // where a line end that the end cuts begins
    for (size_t at = FindLineEnd(block, 0); at != std::string_view::npos;
         at = FindLineEnd(block, lineAt)) {
      const size_t length = LineEndLength(block, at);
      if (length == kLineEndOpen && !dataEnds) {
        cut = at;  // the next block tells its length
        break;
      }
      ++count;
      lastLine = false;
      lineAt = LineEndStop(block, at, length);
    }
    // A block without a line end leaves what the blocks before it found.
    lastLine = lastLine || MakesLastLine(block.substr(lineAt, cut - lineAt));
    if (dataEnds) {
      break;
    }
    kept = block.size() - cut;
    std::memmove(scratch.data(), scratch.data() + cut, kept);
  }
  if (lastLine) {
    ++count;  // "A" CR LF "B": the last line has no line end
  }
  if (count > INT32_MAX) {
    SetFileError(CodeForErrno(EOVERFLOW));
    return -1;
  }
  return static_cast<int32_t>(count);
}

void StartTextReader(TextReader& reader, FileHandle handle,
                     size_t bufferSize) {
  ClearFileError();
  reader.handle = handle;
  reader.buffer.assign(bufferSize > 2 ? bufferSize : 2, '\0');
  reader.begin = 0;
  reader.end = 0;
  reader.endOfData = false;
  reader.markSeen = false;
}

std::string ReadTextLine(TextReader& reader) {
  std::string line;
  std::string_view piece;
  bool lineEnds = false;
  while (!lineEnds) {
    ReadTextPiece(reader, piece, lineEnds);
    line.append(piece);
  }
  return line;
}

void ReadTextPiece(TextReader& reader, std::string_view& piece,
                   bool& lineEnds) {
  ClearFileError();
  piece = {};
  lineEnds = true;
  while (!reader.endOfData) {
    if (reader.begin == reader.end && !RefillTextReader(reader)) {
      return;
    }
    const char* data = reader.buffer.data();
    size_t at = reader.begin;
    while (at < reader.end && !StartsLineEnd(data[at]) &&
           !EndsTextData(data[at])) {
      ++at;
    }
    const std::string_view text(data + reader.begin, at - reader.begin);
    reader.begin = at;
    if (at == reader.end) {
      piece = text;  // the line goes on in the next block
      lineEnds = false;
      return;
    }
    if (EndsTextData(data[at])) {
      reader.endOfData = true;  // the position stays at the mark
      reader.markSeen = true;
      piece = text;
      return;
    }
    size_t length = LineEndLength({data + at, reader.end - at}, 0);
    if (length == kLineEndOpen) {
      // The LF of a CR LF pair may be the first byte of the next block,
      // which is read in behind the CR once the text before it is out.
      if (!text.empty()) {
        piece = text;
        lineEnds = false;
        return;
      }
      if (RefillTextReader(reader)) {
        continue;
      }
      length = reader.end - reader.begin;  // the data ends in the line end
    }
    reader.begin += length;
    piece = text;
    return;
  }
}

}  // namespace vorlix
