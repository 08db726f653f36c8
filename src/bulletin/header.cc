#include "bulletin/header.h"

#include <climits>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "support/trust/input_file.h"
#include "support/text/line_end.h"
#include "support/posix/posix.h"

namespace vorlix {
namespace {

// Returns whether one of the eight bytes of `word` starts a line end, in
// any byte order: a byte equal to one of kLineEndBytes leaves a zero byte
// in the word's exclusive or with that byte in every place.
bool HoldsLineEndByte(uint64_t word) {
  constexpr uint64_t kOnes = 0x0101010101010101;
  constexpr uint64_t kHighs = 0x8080808080808080;
  auto holdsZeroByte = [](uint64_t bytes) {
    return ((bytes - kOnes) & ~bytes & kHighs) != 0;
  };
  return holdsZeroByte(word ^ (kOnes * static_cast<uint8_t>(kLineEndBytes[0]))) ||
         holdsZeroByte(word ^ (kOnes * static_cast<uint8_t>(kLineEndBytes[1])));
}

bool IsBlank(char byte) { return byte == ' ' || byte == '\0'; }

bool AllBlank(std::string_view bytes) {
  for (const char byte : bytes) {
    if (!IsBlank(byte)) {
      return false;
    }
  }
  return true;
}

// Returns the offset in `bytes` of the last byte that starts a line end,
// or npos.
size_t LastLineEnd(std::string_view bytes) {
  const void* cr = memrchr(bytes.data(), kLineEndBytes[0], bytes.size());
  const void* lf = memrchr(bytes.data(), kLineEndBytes[1], bytes.size());
  const void* last = cr > lf ? cr : lf;
  return last == nullptr
             ? std::string_view::npos
             : static_cast<size_t>(static_cast<const char*>(last) - bytes.data());
}

// Reads `header` at `offset` into `buffer`; returns the bytes read, or -1
// with the header made Unreadable.
int64_t ReadAt(HeaderFile& header, int64_t offset, std::string& buffer) {
  const posix::Result<size_t> got = posix::ReadFullyAt(
      header.file.get(), buffer.data(), buffer.size(), offset);
  if (!got.ok()) {
    header.state = HeaderState::Unreadable;
    header.systemError = got.error;
    return -1;
  }
  return static_cast<int64_t>(got.value);
}

// Sets `blank` to whether the bytes from `from` to `to` hold only spaces
// and NULs. Returns false after a failed read.
bool RangeIsBlank(HeaderFile& header, int64_t from, int64_t to,
                  std::string& buffer, bool& blank) {
  blank = true;
  while (blank && from < to) {
    const int64_t got = ReadAt(header, from, buffer);
    if (got < 0) {
      return false;
    }
    if (got == 0) {
      break;  // the file was cut meanwhile
    }
    const int64_t take = got < to - from ? got : to - from;
    blank = AllBlank({buffer.data(), static_cast<size_t>(take)});
    from += take;
  }
  return true;
}

// Sets `dropped` to whether the bytes behind the mark at `mark` let a mark
// line of spaces and NULs go: a line end behind the mark does (the mark
// stood before the last line break), and so do nothing but spaces and NULs
// up to the end of the file (" " 1Ah " "). Any other byte, a second mark
// among them, keeps the line. Returns false after a failed read.
bool BlankMarkLineDropped(HeaderFile& header, int64_t mark,
                          std::string& buffer, bool& dropped) {
  bool blankSoFar = true;
  for (int64_t offset = mark + 1;;) {
    const int64_t got = ReadAt(header, offset, buffer);
    if (got < 0) {
      return false;
    }
    if (got == 0) {
      dropped = blankSoFar;
      return true;
    }
    const std::string_view block(buffer.data(), static_cast<size_t>(got));
    if (LastLineEnd(block) != std::string_view::npos) {
      dropped = true;
      return true;
    }
    blankSoFar = blankSoFar && AllBlank(block);
    offset += got;
  }
}

// Reads the open header through and sets where its lines end. Returns
// false after a failed read.
bool FindLinesEnd(HeaderFile& header, std::string& buffer) {
  int64_t lineStart = 0;  // behind the last line end seen
  int64_t offset = 0;
  while (true) {
    const int64_t got = ReadAt(header, offset, buffer);
    if (got < 0) {
      return false;
    }
    if (got == 0) {
      header.copyEnd = offset;
      header.lastLineOpen = offset > lineStart;
      return true;
    }
    const std::string_view block(buffer.data(), static_cast<size_t>(got));
    const size_t markAt = block.find(kEndMark);
    const size_t lineEndAt = LastLineEnd(block.substr(0, markAt));
    if (lineEndAt != std::string_view::npos) {
      lineStart = offset + static_cast<int64_t>(lineEndAt) + 1;
    }
    if (markAt != std::string_view::npos) {
      const int64_t mark = offset + static_cast<int64_t>(markAt);
      bool blank = true;
      bool dropped = false;
      if (!RangeIsBlank(header, lineStart, mark, buffer, blank) ||
          (blank && !BlankMarkLineDropped(header, mark, buffer, dropped))) {
        return false;
      }
      header.copyEnd = blank && dropped ? lineStart : mark;
      header.lastLineOpen = !(blank && dropped);
      return true;
    }
    offset += got;
  }
}

}  // namespace

HeaderFile OpenHeaderFile(std::string_view path) {
  HeaderFile header;
  // A name that the system cannot be given leads to no file.
  if (path.empty() || path.size() >= PATH_MAX ||
      path.find('\0') != std::string_view::npos) {
    header.systemError = path.empty() ? ENOENT : EINVAL;
    header.state = HeaderState::NotFound;
    return header;
  }
  InputOpen input = OpenInputFile(std::string(path));
  if (!input.file.valid()) {
    header.systemError = input.error;
    header.state = input.error == ENOENT || input.error == ENOTDIR
                       ? HeaderState::NotFound
                       : HeaderState::Unreadable;
    return header;
  }
  if (!S_ISREG(input.status.st_mode)) {
    header.systemError = S_ISDIR(input.status.st_mode) ? EISDIR : 0;
    header.state = HeaderState::NotRegular;
    return header;
  }
  header.file = std::move(input.file);
  header.state = HeaderState::Open;
  return header;
}

void MeasureHeader(HeaderFile& header, size_t bufferSize) {
  if (header.state != HeaderState::Open) {
    return;
  }
  std::string buffer(bufferSize > 0 ? bufferSize : 1, '\0');
  if (!FindLinesEnd(header, buffer)) {
    header.file.Reset();
  }
}

HeaderFile OpenHeader(std::string_view path, size_t bufferSize) {
  HeaderFile header = OpenHeaderFile(path);
  MeasureHeader(header, bufferSize);
  return header;
}

void CloseHeader(HeaderFile& header) {
  header.file.Reset();
}

HeaderCopy CopyHeader(HeaderFile& header, const HeaderBytesSink& sink,
                      size_t bufferSize) {
  if (header.state != HeaderState::Open) {
    return header.state == HeaderState::Unreadable ? HeaderCopy::ReadFailed
                                                   : HeaderCopy::Copied;
  }
  std::string in(bufferSize > 0 ? bufferSize : 1, '\0');
  // Each byte becomes at most two, a line end CR LF; two more end the last.
  std::string out(2 * in.size() + 2, '\0');
  bool openCr = false;  // the last block ended in a CR: an LF may follow
  for (int64_t offset = 0; offset < header.copyEnd;) {
    const int64_t left = header.copyEnd - offset;
    if (left < static_cast<int64_t>(in.size())) {
      in.resize(static_cast<size_t>(left));
    }
    const int64_t got = ReadAt(header, offset, in);
    if (got < 0) {
      return HeaderCopy::ReadFailed;
    }
    if (got == 0) {
      break;  // the file was cut meanwhile
    }
    offset += got;
    const std::string_view block(in.data(), static_cast<size_t>(got));
    char* put = out.data();
    size_t at = 0;
    if (openCr) {
      // The CR that ended the last block went out as CR LF already.
      const char pair[kLongestLineEnd] = {kCr, block[0]};
      at = LineEndLength({pair, kLongestLineEnd}, 0) - 1;
      openCr = false;
    }
    while (at < block.size()) {
      // Eight bytes without a line end at a time, then the bytes of a word
      // that holds one, one by one.
      uint64_t word;
      if (block.size() - at >= sizeof word) {
        std::memcpy(&word, block.data() + at, sizeof word);
        if (!HoldsLineEndByte(word)) {
          std::memcpy(put, &word, sizeof word);
          put += sizeof word;
          at += sizeof word;
          continue;
        }
      }
      const size_t stop = std::min(at + sizeof word, block.size());
      while (at < stop) {
        const char byte = block[at];
        if (!StartsLineEnd(byte)) {
          *put++ = byte;
          ++at;
          continue;
        }
        *put++ = kCr;
        *put++ = kLf;
        const size_t length = LineEndLength(block, at);
        openCr = length == kLineEndOpen;
        at = openCr ? block.size() : at + length;
      }
    }
    if (!sink({out.data(), static_cast<size_t>(put - out.data())})) {
      return HeaderCopy::Stopped;
    }
  }
  if (header.lastLineOpen && !sink("\r\n")) {
    return HeaderCopy::Stopped;
  }
  return HeaderCopy::Copied;
}

}  // namespace vorlix
