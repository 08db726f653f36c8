#include "support/text/line_reader.h"

#include <cstring>

#include "support/text/line_end.h"

namespace vorlix {

namespace {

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
  posix::Result<size_t> got;
  if (reader.readSource != nullptr) {
    got = reader.readSource(reader.source, data + reader.end, wanted);
  } else if (reader.readAt >= 0) {
    got = posix::ReadAt(reader.fd, data + reader.end, wanted, reader.readAt);
    reader.readAt += static_cast<int64_t>(got.value);
  } else {
    got = posix::Read(reader.fd, data + reader.end, wanted);
  }
  if (!got.ok()) {
    reader.error = got.error;
    reader.bytesLeft = 0;
    reader.begin = reader.end = 0;
    return false;
  }
  if (got.value == 0) {
    reader.bytesLeft = 0;  // the file is shorter than the limit
    return true;
  }
  reader.end += got.value;
  reader.bytesLeft -= static_cast<int64_t>(got.value);
  return true;
}

}  // namespace

LineSplit SplitLine(std::string_view bytes) {
  const size_t at = FindLineEnd(bytes, 0);
  if (at == std::string_view::npos) {
    return {bytes.size(), bytes.size(), false};
  }
  return {at, LineEndStop(bytes, at, LineEndLength(bytes, at)), true};
}

size_t LineEndStop(std::string_view bytes, size_t at, size_t length) {
  return length >= bytes.size() - at ? bytes.size() : at + length;
}

void StartLineReader(LineReader& reader, int fd, int64_t byteLimit,
                     size_t bufferSize) {
  reader.fd = fd;
  reader.error = 0;
  reader.bytesLeft = byteLimit > 0 ? byteLimit : 0;
  reader.buffer.assign((bufferSize > 0 ? bufferSize : 1) + kLineReaderPadding,
                       '\0');
  reader.begin = 0;
  reader.end = 0;
  reader.readAt = -1;
  reader.readSource = nullptr;
  reader.source = nullptr;
}

void StartLineReaderAt(LineReader& reader, int fd, int64_t offset,
                       int64_t byteLimit, size_t bufferSize) {
  StartLineReader(reader, fd, byteLimit, bufferSize);
  reader.readAt = offset > 0 ? offset : 0;
}

void StartLineReaderFrom(LineReader& reader, LineSourceRead read, void* source,
                         size_t bufferSize) {
  StartLineReader(reader, -1, INT64_MAX, bufferSize);
  reader.readSource = read;
  reader.source = source;
}

namespace {

// The next line of `reader`, or with `inPieces` the next piece of it, by
// the rules of ReadWholeLine and ReadLinePiece.
bool NextLine(LineReader& reader, bool inPieces, std::string_view& piece,
              bool& lineEnds) {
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
        reader.begin += LineEndStop(rest, at, length);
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

}  // namespace vorlix
