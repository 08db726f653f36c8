#include "support/line_reader.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "support/file_errors.h"
#include "support/file_open.h"

namespace vorlix {

namespace {

constexpr char kCr = '\r';
constexpr char kLf = '\n';
constexpr char kEndMark = '\x1A';
constexpr size_t kTextReaderBufferSize = size_t{64} << 10;
constexpr size_t kMinScratchSize = 256;

// The text of a line whose first `length` bytes stand in `bytes`, without a
// 1Ah that ends it: "AB" 1Ah gives "AB".
std::string_view LineText(std::string_view bytes, size_t length) {
  if (length > 0 && bytes[length - 1] == kEndMark) {
    --length;
  }
  return bytes.substr(0, length);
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
  const ssize_t got = ReadOnce(reader.handle, data + reader.end, wanted);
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

// Empties the buffer of `reader` and reads once into it. Returns false at
// the end of the file or after a failed read; both end the data.
bool RefillTextReader(TextReader& reader) {
  const ssize_t got =
      ReadOnce(reader.handle, reader.buffer.data(), reader.buffer.size());
  if (got < 0) {
    SetFileError(CodeForErrno(errno));
  }
  reader.begin = 0;
  reader.end = got > 0 ? static_cast<size_t>(got) : 0;
  if (got <= 0) {
    reader.endOfData = true;
    return false;
  }
  return true;
}

}  // namespace

LineSplit SplitLine(std::string_view bytes) {
  if (bytes.empty()) {
    return {0, 0, false};  // an empty view may have no bytes to point at
  }
  const void* cr = std::memchr(bytes.data(), kCr, bytes.size());
  if (cr == nullptr) {
    return {bytes.size(), bytes.size(), false};
  }
  const size_t length =
      static_cast<size_t>(static_cast<const char*>(cr) - bytes.data());
  const size_t consumed = length + 2 < bytes.size() ? length + 2 : bytes.size();
  return {length, consumed, true};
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
    // Go back to just behind the CR and the byte after it, which may not
    // have been read yet: 69 bytes, CR | LF in a 70-byte buffer moves on 1.
    const off_t move = static_cast<off_t>(split.textLength + 2) - got;
    if (move != 0 && lseek(handle, move, SEEK_CUR) < 0) {
      SetFileError(CodeForErrno(errno));
    }
  } else if (bytes.size() == lineBuffer.size()) {
    SetFileError(kFileBadLength);
  }
  return LineText(bytes, split.textLength);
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
}

bool ReadWholeLine(LineReader& reader, std::string_view& line) {
  ClearFileError();
  size_t scanned = 0;  // bytes at reader.begin already known to hold no CR
  while (true) {
    const std::string_view rest(reader.buffer.data() + reader.begin,
                                reader.end - reader.begin);
    LineSplit split = SplitLine(rest.substr(scanned));
    split.textLength += scanned;
    split.consumed += scanned;
    const bool moreToRead = reader.bytesLeft > 0;
    // A CR that is the last byte buffered: the byte that the rule skips
    // behind it may still be in the file ("AB" CR | LF "CD").
    const bool complete =
        split.foundCr ? split.consumed == split.textLength + 2 || !moreToRead
                      : !moreToRead && !rest.empty();
    if (complete) {
      line = LineText(rest, split.textLength);
      reader.begin += split.consumed;
      return true;
    }
    if (!moreToRead) {
      return false;
    }
    scanned = split.textLength;
    if (!RefillLineReader(reader)) {
      return false;
    }
  }
}

int32_t CountLines(std::string_view name, std::string& scratch) {
  const FileHandle handle = OpenFileForReading(name);
  if (handle == kNoFile) {
    return -1;
  }
  if (scratch.size() < kMinScratchSize) {
    close(handle);
    SetFileError(kFileBadLength);
    return -1;
  }
  int64_t count = 0;
  bool sawOtherThanLf = false;
  char lastOtherThanLf = 0;  // of the whole file, looking back from its end
  while (true) {
    const ssize_t got = ReadOnce(handle, scratch.data(), scratch.size());
    if (got < 0) {
      SetFileError(CodeForErrno(errno));
      close(handle);
      return -1;
    }
    if (got == 0) {
      break;
    }
    const char* at = scratch.data();
    const char* const stop = at + got;
    while (const void* cr =
               std::memchr(at, kCr, static_cast<size_t>(stop - at))) {
      ++count;
      at = static_cast<const char*>(cr) + 1;
    }
    // A block of LFs alone leaves the byte found in an earlier block.
    for (const char* back = stop; back != scratch.data(); --back) {
      if (back[-1] != kLf) {
        lastOtherThanLf = back[-1];
        sawOtherThanLf = true;
        break;
      }
    }
  }
  close(handle);
  if (sawOtherThanLf && lastOtherThanLf != kCr) {
    ++count;  // "A" CR LF "B": the last line has no line end
  }
  if (count > INT32_MAX) {
    SetFileError(CodeForErrno(EOVERFLOW));
    return -1;
  }
  return static_cast<int32_t>(count);
}

void StartTextReader(TextReader& reader, FileHandle handle) {
  ClearFileError();
  reader.handle = handle;
  reader.buffer.assign(kTextReaderBufferSize, '\0');
  reader.begin = 0;
  reader.end = 0;
  reader.endOfData = false;
  reader.markSeen = false;
}

std::string ReadTextLine(TextReader& reader) {
  ClearFileError();
  std::string line;
  while (!reader.endOfData) {
    if (reader.begin == reader.end && !RefillTextReader(reader)) {
      break;
    }
    const char* data = reader.buffer.data();
    size_t at = reader.begin;
    while (at < reader.end && data[at] != kCr && data[at] != kEndMark) {
      ++at;
    }
    line.append(data + reader.begin, at - reader.begin);
    reader.begin = at;
    if (at == reader.end) {
      continue;
    }
    if (data[at] == kEndMark) {
      reader.endOfData = true;  // the position stays at the mark
      reader.markSeen = true;
      break;
    }
    ++reader.begin;
    // The LF of a CR LF pair may be the first byte of the next block.
    if (reader.begin == reader.end && !RefillTextReader(reader)) {
      break;
    }
    if (reader.buffer[reader.begin] == kLf) {
      ++reader.begin;
    }
    break;
  }
  return line;
}

}  // namespace vorlix
