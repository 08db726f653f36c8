#include "support/file_open.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <string>

#include "support/cleanup_registry.h"
#include "support/file_errors.h"

namespace vorlix {

namespace {

// A created file is an ordinary one that the umask leaves readable and
// writable.
constexpr mode_t kOrdinaryMode = 0666;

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
  // The cause is held in err because close() below may overwrite errno.
  const int err = fstat(fd, &status) != 0   ? errno
                  : S_ISDIR(status.st_mode) ? EISDIR
                                            : 0;
  if (err != 0) {
    close(fd);
    SetFileError(CodeForErrno(err, path));
    return kNoFile;
  }
  // FileHandle holds 16 bits: 32768 would turn into -32768 in the cast below.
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
    // With creating set, a refusal of access becomes code 87 when stat finds the path and 67 when
    // it does not.
    SetFileError(CodeForErrno(errno, path, /*creating=*/true));
    return;
  }
  if (close(fd) != 0 && errno != EINTR) {
    SetFileError(CodeForErrno(errno));
  }
}

namespace {

// Returns why the open file `fd` may not serve as a run's own file, or the
// empty reason; `err` gets the error number when fstat() fails.
std::string_view OwnFileRefusal(int fd, int& err) {
  struct stat status;
  if (fstat(fd, &status) != 0) {
    err = errno;
    return {};
  }
  if (!S_ISREG(status.st_mode)) {
    return kNotRegularFileReason;
  }
  if (status.st_uid != geteuid()) {
    return kOtherUserReason;
  }
  return status.st_nlink > 1 ? kManyLinksReason : std::string_view();
}

// Takes an exclusive lock on `fd`, trying again every 20 ms while another
// process holds one, for at most `waitMilliseconds`. Returns 0, or the
// error number of the failure (EWOULDBLOCK once the wait is over).
int LockWaiting(int fd, int waitMilliseconds) {
  timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) {
      continue;
    }
    if (errno != EWOULDBLOCK) {
      return errno;
    }
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    const int64_t waited = (now.tv_sec - start.tv_sec) * 1000 +
                           (now.tv_nsec - start.tv_nsec) / 1000000;
    if (waited >= waitMilliseconds) {
      return EWOULDBLOCK;
    }
    const timespec pause = {0, 20 * 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
  return 0;
}

// Whether the name `path` stands for the open file `fd`, not following a
// symbolic link.
bool NameStillStandsFor(const std::string& path, int fd) {
  struct stat held;
  struct stat named;
  return fstat(fd, &held) == 0 && lstat(path.c_str(), &named) == 0 &&
         held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

// Ends OpenOwnLockedFile without a file: closes `fd` and removes what this
// call made.
OwnFileOpen GiveUp(OwnFileOpen open, int fd, const std::string& path,
                   int err) {
  if (open.created) {
    unlink(path.c_str());
  }
  close(fd);
  if (err != 0) {
    SetFileError(CodeForErrno(err, path));
  }
  open.handle = kNoFile;
  open.created = false;
  open.locked = false;
  return open;
}

}  // namespace

OwnFileOpen OpenOwnLockedFile(std::string_view name, int waitMilliseconds,
                              int cleanupSlot) {
  // Forgets the file this call made before it is removed, so that a stop
  // after that can never remove a file of the same name made by another.
  auto forgetMade = [cleanupSlot](const OwnFileOpen& made) {
    if (made.created && cleanupSlot >= 0) {
      ForgetCleanup(static_cast<CleanupSlot>(cleanupSlot));
    }
  };
  auto giveUp =
      [&forgetMade](
          OwnFileOpen made, int fd, const std::string& path, int err) {
        forgetMade(made);
        return GiveUp(made, fd, path, err);
      };
  ClearFileError();
  OwnFileOpen open;
  std::string path;
  if (!CopyName(name, path)) {
    SetFileError(kFileBadName);
    return open;
  }
  for (;;) {
    open = OwnFileOpen();
    // Made anew where nothing stands: then the run knows the file is its own.
    int fd;
    int openError;
    {
      const StopSignalsHeldOff heldOff;
      fd = OpenRetrying(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
      openError = errno;
      if (fd >= 0 && cleanupSlot >= 0) {
        RegisterCleanup(static_cast<CleanupSlot>(cleanupSlot), path);
      }
    }
    errno = openError;
    if (fd >= 0) {
      open.created = true;
      if (fchmod(fd, 0600) != 0) {
        return giveUp(open, fd, path, errno);
      }
    } else if (errno == EEXIST) {
      // A FIFO must not hold the run at open(); it is refused below.
      fd = OpenRetrying(path, O_RDWR | O_NOFOLLOW | O_NONBLOCK, 0);
      if (fd < 0 && errno == ENOENT) {
        continue;  // removed meanwhile
      }
      if (fd < 0 && errno == ELOOP) {
        open.refusal = kSymbolicLinkReason;
        return open;
      }
    }
    if (fd < 0) {
      SetFileError(CodeForErrno(errno, path, /*creating=*/true));
      return open;
    }
    // A file whose name its holder removed meanwhile has no link left;
    // the name is tried again below, once the lock is taken.
    int err = 0;
    open.refusal = OwnFileRefusal(fd, err);
    if (!open.refusal.empty() || err != 0) {
      return giveUp(open, fd, path, err);
    }
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
      return giveUp(open, fd, path, errno);
    }
    err = LockWaiting(fd, waitMilliseconds);
    if (err == EWOULDBLOCK) {
      // The file belongs to the run that holds it, which removes it.
      open.created = false;
      open.refusal = kHeldReason;
      return giveUp(open, fd, path, 0);
    }
    open.locked = err == 0;
    if (err != 0 && err != ENOLCK && err != EOPNOTSUPP) {
      return giveUp(open, fd, path, err);
    }
    // The process that held the lock may have deleted the name meanwhile;
    // then the lock is taken again on the file that the name stands for.
    if (!NameStillStandsFor(path, fd)) {
      forgetMade(open);
      close(fd);
      continue;
    }
    // A file that is empty already is left alone: cutting it to length 0
    // makes some file systems write all of it out when it is closed.
    struct stat status;
    if (fstat(fd, &status) != 0 ||
        (status.st_size != 0 && ftruncate(fd, 0) != 0)) {
      return giveUp(open, fd, path, errno);
    }
    if (fd > INT16_MAX) {
      open = giveUp(open, fd, path, 0);
      SetFileError(kFileTooManyOpen);
      return open;
    }
    open.handle = static_cast<FileHandle>(fd);
    return open;
  }
}

FileHandle CreateLockedEmptyFile(std::string_view name) {
  const OwnFileOpen open = OpenOwnLockedFile(name);
  if (open.handle == kNoFile && !open.refusal.empty()) {
    SetFileError(CodeForErrno(open.refusal == kHeldReason ? EWOULDBLOCK
                                                          : EPERM,
                              name));
  }
  return open.handle;
}

FileHandle OpenRegularFileForReading(std::string_view name, bool& notRegular) {
  notRegular = false;
  // O_NONBLOCK keeps the open of a FIFO without a writer from waiting; the flag is taken off again
  // below so that later reads block as usual.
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
  if (!S_ISREG(status.st_mode)) {
    close(handle);
    // The code is still kFileOk here, so notRegular is what sets this result apart from a failed
    // open.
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
  // Fails with ESPIPE on a pipe, which has no position; that gives code 127.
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
