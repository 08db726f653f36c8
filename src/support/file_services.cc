#include "support/file_services.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "support/wrap16.h"

namespace vorlix {

namespace {

constexpr char kCr = '\r';
constexpr char kLf = '\n';
constexpr char kEndMark = '\x1A';
constexpr size_t kTextReaderBufferSize = size_t{64} << 10;
constexpr size_t kMinScratchSize = 256;

int16_t lastCode = kFileOk;

void Fail(int16_t code) {
  lastCode = code;
}

// Whether the directory that would hold `path` exists, which tells a missing
// file ("logs/x.log") from a missing directory ("nologs/x.log").
bool ParentDirectoryExists(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') {
    path.remove_suffix(1);
  }
  const size_t slash = path.find_last_of('/');
  if (slash == std::string_view::npos) {
    return true;
  }
  const std::string parent(path.substr(0, slash == 0 ? 1 : slash));
  struct stat status;
  return stat(parent.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// The one place where errno becomes a code. `path` is the name that the
// failed call was given, empty for a call on a handle. When `creating`, a
// refusal of access is refined by the file's attributes.
int16_t CodeForErrno(int err, std::string_view path = {},
                     bool creating = false) {
  switch (err) {
    case ENOENT:
      return ParentDirectoryExists(path) ? kFileNotFound : kFilePathNotFound;
    case ENOTDIR:
      return kFilePathNotFound;
    case EACCES:
    case EPERM:
      if (creating) {
        const std::string copy(path);
        struct stat status;
        return stat(copy.c_str(), &status) == 0 ? kFileReadOnly
                                                : kFileNoAttributes;
      }
      return kFileAccessDenied;
    case EISDIR:
      return kFileAccessDenied;
    case EMFILE:
    case ENFILE:
      return kFileTooManyOpen;
    case EBADF:
      return kFileBadHandle;
    case EROFS:
      return kFileWriteProtected;
    case ENOSPC:
      return kFileDiskFull;
    case EIO:
      return kFileDeviceError;
    default:
      return kFileOtherError;
  }
}

// Copies `name` into `path` with the NUL that the system needs behind it.
// Refuses (code 64) the empty name, one that does not fit PATH_MAX with its
// NUL, and one that holds a NUL byte of its own.
bool CopyName(std::string_view name, std::string& path) {
  if (name.empty() || name.size() > PATH_MAX - 1 ||
      name.find('\0') != std::string_view::npos) {
    return false;
  }
  path.assign(name);
  return true;
}

// One read(), repeated only when a signal interrupted it.
ssize_t ReadOnce(int fd, char* buffer, size_t size) {
  ssize_t got;
  do {
    got = read(fd, buffer, size);
  } while (got < 0 && errno == EINTR);
  return got;
}

// Reads until `size` bytes came or the file ended. Returns the number of
// bytes read, or -1 with errno set.
int64_t ReadFull(int fd, char* buffer, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t got = ReadOnce(fd, buffer + done, size - done);
    if (got < 0) {
      return -1;
    }
    if (got == 0) {
      break;
    }
    done += static_cast<size_t>(got);
  }
  return static_cast<int64_t>(done);
}

// Writes all `size` bytes; a write that takes none is a full disk (code 61).
void WriteAll(int fd, const char* bytes, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t put = write(fd, bytes + done, size - done);
    if (put < 0 && errno == EINTR) {
      continue;
    }
    if (put < 0) {
      Fail(CodeForErrno(errno));
      return;
    }
    if (put == 0) {
      Fail(kFileDiskFull);
      return;
    }
    done += static_cast<size_t>(put);
  }
}

// One open(), repeated only when a signal interrupted it; a created file
// is an ordinary one that the umask leaves readable and writable.
int OpenRetrying(const std::string& path, int flags) {
  int fd;
  do {
    fd = open(path.c_str(), flags | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

FileHandle OpenExisting(std::string_view name, int flags) {
  lastCode = kFileOk;
  std::string path;
  if (!CopyName(name, path)) {
    Fail(kFileBadName);
    return kNoFile;
  }
  const int fd = OpenRetrying(path, flags);
  if (fd < 0) {
    Fail(CodeForErrno(errno, path));
    return kNoFile;
  }
  // A directory opens for reading on this system but is never a file here.
  struct stat status;
  const int err = fstat(fd, &status) != 0   ? errno
                  : S_ISDIR(status.st_mode) ? EISDIR
                                            : 0;
  if (err != 0) {
    close(fd);
    Fail(CodeForErrno(err, path));
    return kNoFile;
  }
  if (fd > INT16_MAX) {
    close(fd);
    Fail(kFileTooManyOpen);
    return kNoFile;
  }
  return static_cast<FileHandle>(fd);
}

// Closes `fd` after a failed call on it, records the call's cause and
// returns kNoFile.
FileHandle CloseAndFail(int fd, std::string_view path) {
  const int err = errno;
  close(fd);
  Fail(CodeForErrno(err, path));
  return kNoFile;
}

// Whether the file `path` names now is the open file `fd`.
bool NameStandsFor(const std::string& path, int fd) {
  struct stat held;
  struct stat named;
  return fstat(fd, &held) == 0 && stat(path.c_str(), &named) == 0 &&
         held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

// Record n begins at byte n * L - L. A number below 1 would put it before the
// start of the file, and one whose offset passes the 64-bit range cannot be
// reached; both are refused as an invalid argument (code 127) before the
// position moves or a byte is transferred.
bool SeekRecord(FileHandle handle, int64_t recordNumber,
                uint16_t recordLength) {
  if (recordLength == 0) {
    Fail(kFileBadLength);
    return false;
  }
  if (recordNumber < 1 || recordNumber - 1 > INT64_MAX / recordLength) {
    Fail(CodeForErrno(EINVAL));
    return false;
  }
  const int64_t offset = (recordNumber - 1) * recordLength;
  if (lseek(handle, static_cast<off_t>(offset), SEEK_SET) < 0) {
    Fail(CodeForErrno(errno));
    return false;
  }
  return true;
}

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
    Fail(CodeForErrno(errno));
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
    Fail(CodeForErrno(errno));
  }
  reader.begin = 0;
  reader.end = got > 0 ? static_cast<size_t>(got) : 0;
  if (got <= 0) {
    reader.endOfData = true;
    return false;
  }
  return true;
}

// Whether `name` matches `pattern`, in which "*" stands for any run of bytes
// and "?" for any one byte: "*.log" matches ".log" and "a.log".
bool MatchesPattern(std::string_view pattern, std::string_view name) {
  size_t p = 0;
  size_t n = 0;
  size_t starAt = std::string_view::npos;  // the last "*" seen in pattern
  size_t starName = 0;                     // where that "*" began in name
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starAt = p++;
      starName = n;
    } else if (p < pattern.size() &&
               (pattern[p] == '?' || pattern[p] == name[n])) {
      ++p;
      ++n;
    } else if (starAt != std::string_view::npos) {
      p = starAt + 1;
      n = ++starName;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') {
    ++p;
  }
  return p == pattern.size();
}

bool IsRegularFile(int dirFd, const char* path) {
  struct stat status;
  return fstatat(dirFd, path, &status, 0) == 0 && S_ISREG(status.st_mode);
}

}  // namespace

int16_t LastFileError() {
  return lastCode;
}

FileHandle OpenFile(std::string_view name) {
  return OpenExisting(name, O_RDWR);
}

FileHandle OpenFileForReading(std::string_view name) {
  return OpenExisting(name, O_RDONLY);
}

void CreateEmptyFile(std::string_view name) {
  lastCode = kFileOk;
  std::string path;
  if (!CopyName(name, path)) {
    Fail(kFileBadName);
    return;
  }
  const int fd = OpenRetrying(path, O_WRONLY | O_CREAT | O_TRUNC);
  if (fd < 0) {
    Fail(CodeForErrno(errno, path, /*creating=*/true));
    return;
  }
  if (close(fd) != 0 && errno != EINTR) {
    Fail(CodeForErrno(errno));
  }
}

FileHandle CreateLockedEmptyFile(std::string_view name) {
  lastCode = kFileOk;
  std::string path;
  if (!CopyName(name, path)) {
    Fail(kFileBadName);
    return kNoFile;
  }
  for (;;) {
    const int fd = OpenRetrying(path, O_RDWR | O_CREAT);
    if (fd < 0) {
      Fail(CodeForErrno(errno, path, /*creating=*/true));
      return kNoFile;
    }
    int locked;
    do {
      locked = flock(fd, LOCK_EX);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
      return CloseAndFail(fd, path);
    }
    // The process that held the lock may have deleted the name meanwhile;
    // then the lock is taken again on the file that the name stands for.
    if (!NameStandsFor(path, fd)) {
      close(fd);
      continue;
    }
    // A file that is empty already is left alone: cutting it to length 0
    // makes some file systems write all of it out when it is closed.
    struct stat status;
    if (fstat(fd, &status) != 0 ||
        (status.st_size != 0 && ftruncate(fd, 0) != 0)) {
      return CloseAndFail(fd, path);
    }
    if (fd > INT16_MAX) {
      close(fd);
      Fail(kFileTooManyOpen);
      return kNoFile;
    }
    return static_cast<FileHandle>(fd);
  }
}

void CloseFile(FileHandle handle) {
  lastCode = kFileOk;
  // The three standard handles are never closed; no other handle at or
  // below them, kNoFile included, is open.
  if (handle <= 2) {
    Fail(kFileBadHandle);
    return;
  }
  // Linux releases the handle even when close() is interrupted, so EINTR
  // must not lead to a second close().
  if (close(handle) != 0 && errno != EINTR) {
    Fail(CodeForErrno(errno));
  }
}

void DeleteFile(std::string_view name) {
  lastCode = kFileOk;
  std::string path;
  if (!CopyName(name, path)) {
    Fail(kFileBadName);
    return;
  }
  if (unlink(path.c_str()) != 0) {
    Fail(CodeForErrno(errno, path));
  }
}

int16_t FileExists(std::string_view name) {
  std::string path;
  if (!CopyName(name, path)) {
    return 0;
  }
  const size_t slash = name.find_last_of('/');
  const std::string_view last =
      slash == std::string_view::npos ? name : name.substr(slash + 1);
  if (last.find_first_of("*?") == std::string_view::npos) {
    return IsRegularFile(AT_FDCWD, path.c_str()) ? -1 : 0;
  }
  std::string directory = ".";
  if (slash != std::string_view::npos) {
    directory.assign(name.substr(0, slash == 0 ? 1 : slash));
  }
  const int dirFd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) {
    return 0;
  }
  DIR* entries = fdopendir(dirFd);
  if (entries == nullptr) {
    close(dirFd);
    return 0;
  }
  int16_t found = 0;
  while (const dirent* entry = readdir(entries)) {
    if (MatchesPattern(last, entry->d_name) &&
        IsRegularFile(dirFd, entry->d_name)) {
      found = -1;
      break;
    }
  }
  closedir(entries);
  return found;
}

int64_t FileSize(FileHandle handle) {
  lastCode = kFileOk;
  const off_t position = lseek(handle, 0, SEEK_CUR);
  if (position < 0) {
    Fail(CodeForErrno(errno));
    return -1;
  }
  const off_t size = lseek(handle, 0, SEEK_END);
  if (size < 0 || lseek(handle, position, SEEK_SET) < 0) {
    Fail(CodeForErrno(errno));
    return -1;
  }
  return static_cast<int64_t>(size);
}

void GetRecord(FileHandle handle, char* buffer, int64_t recordNumber,
               uint16_t recordLength) {
  lastCode = kFileOk;
  if (!SeekRecord(handle, recordNumber, recordLength)) {
    return;
  }
  const int64_t got = ReadFull(handle, buffer, recordLength);
  if (got < 0) {
    Fail(CodeForErrno(errno));
  } else if (got < recordLength) {
    Fail(kFileEnd);
  }
}

void PutRecord(FileHandle handle, const char* buffer, int64_t recordNumber,
               uint16_t recordLength) {
  lastCode = kFileOk;
  if (!SeekRecord(handle, recordNumber, recordLength)) {
    return;
  }
  WriteAll(handle, buffer, recordLength);
}

int64_t ReadBytes(FileHandle handle, char* buffer, int64_t size) {
  lastCode = kFileOk;
  if (size < 0) {
    Fail(CodeForErrno(EINVAL));
    return -1;
  }
  const int64_t got = ReadFull(handle, buffer, static_cast<size_t>(size));
  if (got < 0) {
    Fail(CodeForErrno(errno));
  }
  return got;
}

void WriteBytes(FileHandle handle, std::string_view bytes) {
  lastCode = kFileOk;
  WriteAll(handle, bytes.data(), bytes.size());
}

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
  lastCode = kFileOk;
  if (lineBuffer.empty()) {
    Fail(kFileBadLength);
    return {};
  }
  const ssize_t got = ReadOnce(handle, lineBuffer.data(), lineBuffer.size());
  if (got < 0) {
    Fail(CodeForErrno(errno));
    return {};
  }
  if (got == 0) {
    Fail(kFileEnd);
    return {};
  }
  const std::string_view bytes(lineBuffer.data(), static_cast<size_t>(got));
  const LineSplit split = SplitLine(bytes);
  if (split.foundCr) {
    // Go back to just behind the CR and the byte after it, which may not
    // have been read yet: 69 bytes, CR | LF in a 70-byte buffer moves on 1.
    const off_t move = static_cast<off_t>(split.textLength + 2) - got;
    if (move != 0 && lseek(handle, move, SEEK_CUR) < 0) {
      Fail(CodeForErrno(errno));
    }
  } else if (bytes.size() == lineBuffer.size()) {
    Fail(kFileBadLength);
  }
  return LineText(bytes, split.textLength);
}

void StartLineReader(LineReader& reader, FileHandle handle, int64_t byteLimit,
                     size_t bufferSize) {
  lastCode = kFileOk;
  reader.handle = handle;
  reader.bytesLeft = byteLimit > 0 ? byteLimit : 0;
  reader.buffer.assign((bufferSize > 0 ? bufferSize : 1) + kLineReaderPadding,
                       '\0');
  reader.begin = 0;
  reader.end = 0;
}

bool ReadWholeLine(LineReader& reader, std::string_view& line) {
  lastCode = kFileOk;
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
    Fail(kFileBadLength);
    return -1;
  }
  int64_t count = 0;
  bool sawOtherThanLf = false;
  char lastOtherThanLf = 0;  // of the whole file, looking back from its end
  while (true) {
    const ssize_t got = ReadOnce(handle, scratch.data(), scratch.size());
    if (got < 0) {
      Fail(CodeForErrno(errno));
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
    Fail(CodeForErrno(EOVERFLOW));
    return -1;
  }
  return static_cast<int32_t>(count);
}

int16_t CountPattern(std::string_view text, std::string_view pattern) {
  int16_t count = 0;
  if (text.empty() || pattern.empty()) {
    return count;
  }
  size_t start = 0;
  while (pattern.size() <= text.size() - start) {
    size_t i = 0;
    while (i < pattern.size() &&
           (pattern[i] == '?' || pattern[i] == text[start + i])) {
      ++i;
    }
    if (i == pattern.size()) {
      count = Wrap16(count + 1);  // the count is a 16-bit number
      start += pattern.size();
    } else {
      ++start;
    }
  }
  return count;
}

void StartTextReader(TextReader& reader, FileHandle handle) {
  lastCode = kFileOk;
  reader.handle = handle;
  reader.buffer.assign(kTextReaderBufferSize, '\0');
  reader.begin = 0;
  reader.end = 0;
  reader.endOfData = false;
  reader.markSeen = false;
}

std::string ReadTextLine(TextReader& reader) {
  lastCode = kFileOk;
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
