#include "reference/file_records.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>

#include "reference/file_errors.h"
#include "support/posix/posix.h"

namespace vorlix {

namespace {

// Reads until `size` bytes came or the file ended: at the file position,
// or at byte `offset` without moving it when `offset` is 0 or more. Returns
// the number of bytes read, or -1 with errno set.
int64_t ReadFull(int fd, char* buffer, size_t size, int64_t offset = -1) {
  size_t done = 0;
  while (done < size) {
    // One call moves at most 1 GB, which any ssize_t holds.
    const size_t piece = std::min<size_t>(size - done, size_t{1} << 30);
    ssize_t got;
    if (offset < 0) {
      got = ReadOnce(fd, buffer + done, piece);
    } else {
      got = pread(fd,
                  buffer + done,
                  piece,
                  static_cast<off_t>(offset + static_cast<int64_t>(done)));
      if (got < 0 && errno == EINTR) {
        continue;
      }
    }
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
  const int err = posix::WriteAll(fd, {bytes, size}).error;
  if (err != 0) {
    SetFileError(CodeForErrno(err));
  }
}

// Record n begins at byte n * L - L. A number below 1 would put it before the
// start of the file, and one whose offset passes the 64-bit range cannot be
// reached; both are refused as an invalid argument (code 127) before the
// position moves or a byte is transferred.
bool SeekRecord(FileHandle handle, int64_t recordNumber,
                uint16_t recordLength) {
  if (recordLength == 0) {
    SetFileError(kFileBadLength);
    return false;
  }
  if (recordNumber < 1 || recordNumber - 1 > INT64_MAX / recordLength) {
    SetFileError(CodeForErrno(EINVAL));
    return false;
  }
  const int64_t offset = (recordNumber - 1) * recordLength;
  if (lseek(handle, static_cast<off_t>(offset), SEEK_SET) < 0) {
    SetFileError(CodeForErrno(errno));
    return false;
  }
  return true;
}

}  // namespace

void GetRecord(FileHandle handle, char* buffer, int64_t recordNumber,
               uint16_t recordLength) {
  ClearFileError();
  if (!SeekRecord(handle, recordNumber, recordLength)) {
    return;
  }
  const int64_t got = ReadFull(handle, buffer, recordLength);
  if (got < 0) {
    SetFileError(CodeForErrno(errno));
  } else if (got < recordLength) {
    SetFileError(kFileEnd);
  }
}

void PutRecord(FileHandle handle, const char* buffer, int64_t recordNumber,
               uint16_t recordLength) {
  ClearFileError();
  if (!SeekRecord(handle, recordNumber, recordLength)) {
    return;
  }
  WriteAll(handle, buffer, recordLength);
}

int64_t ReadBytes(FileHandle handle, char* buffer, int64_t size) {
  ClearFileError();
  if (size < 0) {
    SetFileError(CodeForErrno(EINVAL));
    return -1;
  }
  const int64_t got = ReadFull(handle, buffer, static_cast<size_t>(size));
  if (got < 0) {
    SetFileError(CodeForErrno(errno));
  }
  return got;
}

int64_t ReadBytesAt(FileHandle handle, int64_t offset, char* buffer,
                    int64_t size) {
  ClearFileError();
  if (size < 0 || offset < 0) {
    SetFileError(CodeForErrno(EINVAL));
    return -1;
  }
  const int64_t got =
      ReadFull(handle, buffer, static_cast<size_t>(size), offset);
  if (got < 0) {
    SetFileError(CodeForErrno(errno));
  }
  return got;
}

void WriteBytes(FileHandle handle, std::string_view bytes) {
  ClearFileError();
  WriteAll(handle, bytes.data(), bytes.size());
}

int64_t ReadDescriptorAt(int fd, int64_t offset, char* buffer, size_t size) {
  if (offset < 0) {
    errno = EINVAL;
    return -1;
  }
  return ReadFull(fd, buffer, size, offset);
}

int WriteDescriptorAt(int fd, int64_t offset, const char* bytes, size_t size) {
  return offset < 0 ? EINVAL : posix::WriteAll(fd, {bytes, size}, offset).error;
}

void CloseDescriptor(int fd) {
  // Linux releases the descriptor even when close() is interrupted.
  (void)close(fd);
}

}  // namespace vorlix
