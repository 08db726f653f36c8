/*
 * Opens, creates, deletes and measures files through POSIX calls and turns each failure into a
 * code. The three services that return a handle share OpenExisting, which holds the checks on the
 * name, on directories and on the 16-bit range. Services that take a name first clear the error,
 * then copy the name into a string of their own for the system call.
 */
#include "reference/file_open.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "reference/file_errors.h"

namespace vorlix {

namespace {

// A created file is an ordinary one that the umask leaves readable and
// writable.
constexpr mode_t kOrdinaryMode = 0666;

// `flags` must not hold O_CREAT, or a missing file would be created; without it the mode passed on
// has no effect.
FileHandle OpenExisting(std::string_view name, int flags) {
  ClearFileError();
  std::string path;
  if (!CopyName(name, path)) {
    SetFileError(kFileBadName);
    return kNoFile;
  }
  const int fd = OpenRetrying(path, flags, kOrdinaryMode);
  if (fd < 0) {
    SetFileError(CodeForErrno(errno, path));
    return kNoFile;
  }
  // A directory opens for reading on this system but is never a file here.
  struct stat status;
  // O_RDWR on a directory already fails in open() with EISDIR; giving the same error here makes
  // reading end in the same code.
  const int err = fstat(fd, &status) != 0   ? errno
                  : S_ISDIR(status.st_mode) ? EISDIR
                                            : 0;
  if (err != 0) {
    close(fd);
    SetFileError(CodeForErrno(err, path));
    return kNoFile;
  }
  // This must come before the cast: 32768 would turn into -32768 as an int16_t.
  if (fd > INT16_MAX) {
    close(fd);
    SetFileError(kFileTooManyOpen);
    return kNoFile;
  }
  return static_cast<FileHandle>(fd);
}

// Closes `fd` after a failed call on it, records the call's cause and
// returns kNoFile.
FileHandle CloseAndFail(int fd, std::string_view path) {
  // close() may overwrite errno, so the cause is saved first.
  const int err = errno;
  close(fd);
  SetFileError(CodeForErrno(err, path));
  return kNoFile;
}

}  // namespace

FileHandle OpenFile(std::string_view name) {
  return OpenExisting(name, O_RDWR);
}

FileHandle OpenFileForReading(std::string_view name) {
  return OpenExisting(name, O_RDONLY);
}

void CreateEmptyFile(std::string_view name) {
  ClearFileError();
  std::string path;
  if (!CopyName(name, path)) {
    SetFileError(kFileBadName);
    return;
  }
  const int fd =
      OpenRetrying(path, O_WRONLY | O_CREAT | O_TRUNC, kOrdinaryMode);
  if (fd < 0) {
    // `creating` selects the codes kept for CreateEmptyFile: a read-only file gives 87 here but 75
    // from OpenFile.
    SetFileError(CodeForErrno(errno, path, /*creating=*/true));
    return;
  }
  if (close(fd) != 0 && errno != EINTR) {
    SetFileError(CodeForErrno(errno));
  }
}

FileHandle OpenRegularFileForReading(std::string_view name, bool& notRegular) {
  notRegular = false;
  // Without O_NONBLOCK, opening a FIFO for reading would wait for a writer.
  const FileHandle handle = OpenExisting(name, O_RDONLY | O_NONBLOCK);
  if (handle == kNoFile) {
    return kNoFile;
  }
  struct stat status;
  const int flags = fcntl(handle, F_GETFL);
  if (fstat(handle, &status) != 0 || flags < 0 ||
      fcntl(handle, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    return CloseAndFail(handle, name);
  }
  // The code stays 0 here, so `notRegular` is what tells this result from a failure. A directory
  // does not get this far: OpenExisting refuses it with a code.
  if (!S_ISREG(status.st_mode)) {
    close(handle);
    notRegular = true;
    return kNoFile;
  }
  return handle;
}

void DeleteFile(std::string_view name) {
  ClearFileError();
  std::string path;
  if (!CopyName(name, path)) {
    SetFileError(kFileBadName);
    return;
  }
  if (unlink(path.c_str()) != 0) {
    SetFileError(CodeForErrno(errno, path));
  }
}

int64_t FileSize(FileHandle handle) {
  ClearFileError();
  const off_t position = lseek(handle, 0, SEEK_CUR);
  if (position < 0) {
    SetFileError(CodeForErrno(errno));
    return -1;
  }
  const off_t size = lseek(handle, 0, SEEK_END);
  if (size < 0 || lseek(handle, position, SEEK_SET) < 0) {
    SetFileError(CodeForErrno(errno));
    return -1;
  }
  return static_cast<int64_t>(size);
}

}  // namespace vorlix
