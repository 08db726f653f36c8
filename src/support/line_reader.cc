#include "support/line_reader.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "support/file_errors.h"
#include "support/file_open.h"
#include "support/line_end.h"

namespace vorlix {

namespace {

constexpr size_t kMinScratchSize = 256;

// Returns where the line end at `at` of `bytes`, `length` bytes by its rule,
// stops when the data ends with `bytes`: a line end that would go on behind
// them, or whose length turns on bytes behind them, takes the rest.
size_t StopWithin(std::string_view bytes, size_t at, size_t length) {
  return length >= bytes.size() - at ? bytes.size() : at + length;
}

// Moves the file position from behind `bytes`, the bytes just read, to
// behind the line end at `at` of them. The bytes of the line end that were
// not read are read first, as its length may turn on them ("AB" CR | LF in
// a 3-byte buffer). Returns false with errno set when a call fails.
bool MoveBehindLineEnd(FileHandle handle, std::string_view bytes, size_t at) {
  const size_t buffered = bytes.size() - at;  // from the line end's start
  char held[kLongestLineEnd];  // the first bytes from the line end's start
  size_t known = std::min(buffered, kLongestLineEnd);
  std::memcpy(held, bytes.data() + at, known);
  if (known < kLongestLineEnd) {
    const ssize_t more =
        ReadOnce(handle, held + known, kLongestLineEnd - known);
    if (more < 0) {
      return false;
    }
    known += static_cast<size_t>(more);
  }
  const size_t length = LineEndLength({held, known}, 0);
  const size_t stop = length == kLineEndOpen ? known : length;
  const size_t behind = std::max(buffered, known);  // where the position is
  const off_t move = static_cast<off_t>(stop) - static_cast<off_t>(behind);
  return move == 0 || lseek(handle, move, SEEK_CUR) >= 0;
}

// Returns what one pread() of up to `size` bytes at `offset` gives,
// repeated only when a signal interrupted it.
ssize_t ReadOnceAt(int fd, char* buffer, size_t size, int64_t offset) {
  ssize_t got;
  do {
    got = pread(fd, buffer, size, static_cast<off_t>(offset));
  } while (got < 0 && errno == EINTR);
  return got;
}

// Moves the unread bytes of `reader` to the front of its buffer, grows the
// buffer when a single line fills it, and reads once into the room behind.
// Returns false after a failed read, which ends the data.
bool RefillLineReader(LineReader& reader) {
  char* data = reader.buffer.data();
  const size_t kept = reader.end - reader.begin;
  if (reader.begin > 0) {
    std::memmove(data, data + reader.begin, kept);
    reader.begin = 0;
    reader.end = kept;
  }
  if (reader.end == LineReaderRoom(reader)) {
    reader.buffer.resize(2 * LineReaderRoom(reader) + kLineReaderPadding);
    data = reader.buffer.data();
  }
  const size_t room = LineReaderRoom(reader) - reader.end;
  const size_t wanted = static_cast<uint64_t>(reader.bytesLeft) < room
                            ? static_cast<size_t>(reader.bytesLeft)
                            : room;
  int64_t got;
  if (reader.readSource != nullptr) {
    got = reader.readSource(reader.source, data + reader.end, wanted);
  } else if (reader.readAt >= 0) {
    got = ReadOnceAt(reader.handle, data + reader.end, wanted, reader.readAt);
    if (got > 0) {
      reader.readAt += got;
    }
  } else {
    got = ReadOnce(reader.handle, data + reader.end, wanted);
  }
  if (got < 0) {
    SetFileError(CodeForErrno(errno));
    reader.bytesLeft = 0;
    reader.begin = reader.end = 0;
    return false;
  }
  if (got == 0) {
    reader.bytesLeft = 0;  // the file is shorter than the limit
    return true;
  }
  reader.end += static_cast<size_t>(got);
  reader.bytesLeft -= got;
  return true;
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
  const ssize_t got =
      ReadOnce(reader.handle, data + kept, reader.buffer.size() - kept);
  if (got < 0) {
    SetFileError(CodeForErrno(errno));
  }
  reader.begin = 0;
  reader.end = kept + (got > 0 ? static_cast<size_t>(got) : 0);
  if (got <= 0) {
    reader.endOfData = true;
    return false;
  }
  return true;
}

}  // namespace

LineSplit SplitLine(std::string_view bytes) {
  const size_t at = FindLineEnd(bytes, 0);
  if (at == std::string_view::npos) {
    return {bytes.size(), bytes.size(), false};
  }
  return {at, StopWithin(bytes, at, LineEndLength(bytes, at)), true};
}

std::string_view ReadLine(FileHandle handle, std::string& lineBuffer) {
  ClearFileError();
  if (lineBuffer.empty()) {
    SetFileError(kFileBadLength);
    return {};
  }
  const ssize_t got = ReadOnce(handle, lineBuffer.data(), lineBuffer.size());
  if (got < 0) {
    SetFileError(CodeForErrno(errno));
    return {};
  }
  if (got == 0) {
    SetFileError(kFileEnd);
    return {};
  }
  const std::string_view bytes(lineBuffer.data(), static_cast<size_t>(got));
  const LineSplit split = SplitLine(bytes);
  if (split.foundCr) {
    if (!MoveBehindLineEnd(handle, bytes, split.textLength)) {
      SetFileError(CodeForErrno(errno));
    }
  } else if (bytes.size() == lineBuffer.size()) {
    SetFileError(kFileBadLength);
  }
  return LogLineText(bytes.substr(0, split.textLength));
}

void StartLineReader(LineReader& reader, FileHandle handle, int64_t byteLimit,
                     size_t bufferSize) {
  ClearFileError();
  reader.handle = handle;
  reader.bytesLeft = byteLimit > 0 ? byteLimit : 0;
  reader.buffer.assign((bufferSize > 0 ? bufferSize : 1) + kLineReaderPadding,
                       '\0');
  reader.begin = 0;
  reader.end = 0;
  reader.readAt = -1;
  reader.readSource = nullptr;
  reader.source = nullptr;
}

void StartLineReaderAt(LineReader& reader, FileHandle handle, int64_t offset,
                       int64_t byteLimit, size_t bufferSize) {
  StartLineReader(reader, handle, byteLimit, bufferSize);
  reader.readAt = offset > 0 ? offset : 0;
}

void StartLineReaderFrom(LineReader& reader, LineSourceRead read, void* source,
                         size_t bufferSize) {
  StartLineReader(reader, kNoFile, INT64_MAX, bufferSize);
  reader.readSource = read;
  reader.source = source;
}

namespace {

// The next line of `reader`, or with `inPieces` the next piece of it, by
// the rules of ReadWholeLine and ReadLinePiece.
bool NextLine(LineReader& reader, bool inPieces, std::string_view& piece,
              bool& lineEnds) {
  ClearFileError();
  size_t scanned = 0;  // bytes at reader.begin known to start no line end
  while (true) {
    const std::string_view rest(reader.buffer.data() + reader.begin,
                                reader.end - reader.begin);
    const bool moreToRead = reader.bytesLeft > 0;
    const size_t at = FindLineEnd(rest, scanned);
    if (at != std::string_view::npos) {
      const size_t length = LineEndLength(rest, at);
      // A line end that may go on behind the bytes buffered waits for the
      // next block: the byte that a CR takes along may be there ("AB" CR |
      // LF "CD").
      if (length <= rest.size() - at || !moreToRead) {
        piece = LogLineText(rest.substr(0, at));
        lineEnds = true;
        reader.begin += StopWithin(rest, at, length);
        return true;
      }
      scanned = at;
    } else if (!moreToRead) {
      if (rest.empty()) {
        return false;
      }
      piece = LogLineText(rest);
      lineEnds = true;
      reader.begin = reader.end;
      return true;
    } else {
      scanned = rest.size();
    }
    // A buffer that one line fills is handed out instead of grown; a 1Ah
    // at its end waits, as the line's text may end there.
    if (inPieces && reader.begin == 0 && reader.end == LineReaderRoom(reader)) {
      size_t take = scanned;
      if (take > 0 && rest[take - 1] == kEndMark) {
        --take;
      }
      if (take > 0) {
        piece = rest.substr(0, take);
        lineEnds = false;
        reader.begin += take;
        return true;
      }
    }
    if (!RefillLineReader(reader)) {
      return false;
    }
  }
}

}  // namespace

bool ReadWholeLine(LineReader& reader, std::string_view& line) {
  bool lineEnds = false;
  return NextLine(reader, /*inPieces=*/false, line, lineEnds);
}

bool ReadLinePiece(LineReader& reader, std::string_view& piece,
                   bool& lineEnds) {
  return NextLine(reader, /*inPieces=*/true, piece, lineEnds);
}

int32_t CountLines(std::string_view name, std::string& scratch) {
  const FileHandle handle = OpenFileForReading(name);
  if (handle == kNoFile) {
    return -1;
  }
  const int32_t count = CountLinesOf(handle, scratch);
  close(handle);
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
    const ssize_t got =
        ReadOnce(handle, scratch.data() + kept, scratch.size() - kept);
    if (got < 0) {
      SetFileError(CodeForErrno(errno));
      return -1;
    }
    const bool dataEnds = got == 0;
    const std::string_view block(scratch.data(),
                                 kept + static_cast<size_t>(got));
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
      lineAt = StopWithin(block, at, length);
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
