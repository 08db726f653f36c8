#include "support/file_open.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "support/file_errors.h"

namespace vorlix {

namespace {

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
  ClearFileError();
  std::string path;
  if (!CopyName(name, path)) {
    SetFileError(kFileBadName);
    return kNoFile;
  }
  const int fd = OpenRetrying(path, flags);
  if (fd < 0) {
    SetFileError(CodeForErrno(errno, path));
    return kNoFile;
  }
  // A directory opens for reading on this system but is never a file here.
  struct stat status;
  const int err = fstat(fd, &status) != 0   ? errno
                  : S_ISDIR(status.st_mode) ? EISDIR
                                            : 0;
  if (err != 0) {
    close(fd);
    SetFileError(CodeForErrno(err, path));
    return kNoFile;
  }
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
  const int err = errno;
  close(fd);
  SetFileError(CodeForErrno(err, path));
  return kNoFile;
}

// Whether the file `path` names now is the open file `fd`.
bool NameStandsFor(const std::string& path, int fd) {
  struct stat held;
  struct stat named;
  return fstat(fd, &held) == 0 && stat(path.c_str(), &named) == 0 &&
         held.st_dev == named.st_dev && held.st_ino == named.st_ino;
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
  const int fd = OpenRetrying(path, O_WRONLY | O_CREAT | O_TRUNC);
  if (fd < 0) {
    SetFileError(CodeForErrno(errno, path, /*creating=*/true));
    return;
  }
  if (close(fd) != 0 && errno != EINTR) {
    SetFileError(CodeForErrno(errno));
  }
}

FileHandle CreateLockedEmptyFile(std::string_view name) {
  ClearFileError();
  std::string path;
  if (!CopyName(name, path)) {
    SetFileError(kFileBadName);
    return kNoFile;
  }
  for (;;) {
    const int fd = OpenRetrying(path, O_RDWR | O_CREAT);
    if (fd < 0) {
      SetFileError(CodeForErrno(errno, path, /*creating=*/true));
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
      SetFileError(kFileTooManyOpen);
      return kNoFile;
    }
    return static_cast<FileHandle>(fd);
  }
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
