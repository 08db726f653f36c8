#include "reference/file_handles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "reference/file_errors.h"
#include "support/trust/path_name.h"

namespace vorlix {

namespace {

// Each thread keeps its own outcome, so that threads reading files at the
// same time (the scan of a large log) tell their failures apart.
thread_local int16_t lastCode = kFileOk;
thread_local int lastSystemError = 0;
// The errno that CodeForErrno turned into a code, for the SetFileError that
// takes the code: the refinement of a code may call the system again.
thread_local int pendingSystemError = 0;

// The system error that says what a code says, for a code that no errno
// gave.
int SystemErrorForCode(int16_t code) {
  switch (code) {
    case kFileOk:
    case kFileEnd:
      return 0;
    case kFileBadName:
    case kFileBadLength:
      return EINVAL;
    case kFileTooManyOpen:
      return EMFILE;
    case kFileBadHandle:
      return EBADF;
    case kFileDiskFull:
      return ENOSPC;
    default:
      return EIO;
  }
}

// Whether the directory that would hold `path` exists, which tells a missing
// file ("logs/x.log") from a missing directory ("nologs/x.log").
bool ParentDirectoryExists(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') {
    path.remove_suffix(1);
  }
  if (path.find('/') == std::string_view::npos) {
    return true;
  }
  const std::string parent = FolderOfName(path);
  struct stat status;
  return stat(parent.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

}  // namespace

int16_t LastFileError() {
  return lastCode;
}

int LastSystemError() {
  return lastSystemError;
}

void ClearFileError() {
  lastCode = kFileOk;
  lastSystemError = 0;
  pendingSystemError = 0;
}

void SetFileError(int16_t code) {
  lastCode = code;
  lastSystemError =
      pendingSystemError != 0 ? pendingSystemError : SystemErrorForCode(code);
  pendingSystemError = 0;
}

// The one place where errno becomes a code.
int16_t CodeForErrno(int err, std::string_view path, bool creating) {
  pendingSystemError = err;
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

bool CopyName(std::string_view name, std::string& path) {
  if (name.empty() || name.size() > PATH_MAX - 1 ||
      name.find('\0') != std::string_view::npos) {
    return false;
  }
  path.assign(name);
  return true;
}

ssize_t ReadOnce(int fd, char* buffer, size_t size) {
  ssize_t got;
  do {
    got = read(fd, buffer, size);
  } while (got < 0 && errno == EINTR);
  return got;
}

int OpenRetrying(const std::string& path, int flags, mode_t mode) {
  int fd;
  do {
    fd = open(path.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

void CloseFile(FileHandle handle) {
  ClearFileError();
  // The three standard handles are never closed; no other handle at or
  // below them, kNoFile included, is open.
  if (handle <= 2) {
    SetFileError(kFileBadHandle);
    return;
  }
  // Linux releases the handle even when close() is interrupted, so EINTR
  // must not lead to a second close().
  if (close(handle) != 0 && errno != EINTR) {
    SetFileError(CodeForErrno(errno));
  }
}

}  // namespace vorlix
