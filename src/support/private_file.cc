#include "support/private_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>

#include "support/cleanup_registry.h"
#include "support/path_name.h"
#include "support/random_name.h"

namespace vorlix {
namespace {

// The longest name of one part of a path on the file systems of a board.
constexpr size_t kLongestName = 255;

constexpr std::string_view kNamedFileInfix = ".vorlix-work.";
constexpr size_t kRandomLetters = 12;

PrivateOpen Failed(int error, std::string_view refusal = {}) {
  PrivateOpen open;
  open.error = error;
  open.refusal = refusal;
  return open;
}

PrivateOpen Opened(int fd) {
  PrivateOpen open;
  open.fd = fd;
  return open;
}

// Returns what one openat() gives, repeated only when a signal interrupted
// it: the descriptor, or -1 with errno set.
int OpenAtRetrying(int folderFd, const char* name, int flags, mode_t mode) {
  int fd;
  do {
    fd = openat(folderFd, name, flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Closes `fd` and returns the failure `error`, which close() cannot change.
PrivateOpen CloseAndFail(int fd, int error, std::string_view refusal = {}) {
  close(fd);
  return Failed(error, refusal);
}

}  // namespace

PrivateOpen OpenFolder(std::string_view path) {
  if (path.empty()) {
    return Failed(ENOENT);
  }
  if (path.find('\0') != std::string_view::npos || path.size() >= PATH_MAX) {
    return Failed(path.size() >= PATH_MAX ? ENAMETOOLONG : EINVAL);
  }
  // "work/" and "work" are the same folder; a slash at the end would make
  // the kernel follow a link in the last part.
  while (path.size() > 1 && path.back() == '/') {
    path.remove_suffix(1);
  }
  constexpr int kFolderFlags = O_PATH | O_DIRECTORY;
  if (path == "/" || path == ".") {
    const int fd = OpenAtRetrying(AT_FDCWD, std::string(path).c_str(),
                                  kFolderFlags, 0);
    return fd < 0 ? Failed(errno) : Opened(fd);
  }
  const std::string parent = FolderOfName(path);
  const std::string last(LastPartOfName(path));
  const int parentFd = OpenAtRetrying(AT_FDCWD, parent.c_str(), kFolderFlags, 0);
  if (parentFd < 0) {
    return Failed(errno);
  }
  // The last part itself, whatever it is: a folder, or a link to look at.
  int fd = OpenAtRetrying(parentFd, last.c_str(), O_PATH | O_NOFOLLOW, 0);
  struct stat status;
  if (fd < 0 || fstat(fd, &status) != 0) {
    const int error = errno;
    if (fd >= 0) {
      close(fd);
    }
    return CloseAndFail(parentFd, error);
  }
  if (S_ISLNK(status.st_mode)) {
    if (status.st_uid != 0 && status.st_uid != geteuid()) {
      close(fd);
      return CloseAndFail(parentFd, ELOOP, kForeignFolderLinkReason);
    }
    // The target as this very link holds it, which its owner alone can
    // change; it is reached from the link's own folder.
    char target[PATH_MAX];
    const ssize_t size = readlinkat(fd, "", target, sizeof target - 1);
    const int error = errno;
    close(fd);
    if (size <= 0) {
      return CloseAndFail(parentFd, size < 0 ? error : ENOENT);
    }
    target[size] = '\0';
    fd = OpenAtRetrying(parentFd, target, kFolderFlags, 0);
  } else if (!S_ISDIR(status.st_mode)) {
    close(fd);
    return CloseAndFail(parentFd, ENOTDIR);
  }
  const int error = errno;
  close(parentFd);
  return fd < 0 ? Failed(error) : Opened(fd);
}

PrivateOpen MakePrivateFile(int folderFd, std::string_view namePrefix) {
  const int fd = OpenAtRetrying(folderFd, ".", O_TMPFILE | O_RDWR, 0600);
  if (fd >= 0) {
    return Opened(fd);
  }
  if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) {
    return MakeNamedPrivateFile(folderFd, namePrefix);
  }
  return Failed(errno);
}

PrivateOpen MakeNamedPrivateFile(int folderFd, std::string_view namePrefix) {
  if (namePrefix.find('/') != std::string_view::npos ||
      namePrefix.find('\0') != std::string_view::npos) {
    return Failed(EINVAL);
  }
  const size_t room = kLongestName - kNamedFileInfix.size() - kRandomLetters;
  const std::string prefix =
      std::string(namePrefix.substr(0, room)) + std::string(kNamedFileInfix);
  constexpr int kAttempts = 100;
  int error = EEXIST;
  for (int attempt = 0; attempt < kAttempts && error == EEXIST; ++attempt) {
    const std::string random = RandomLetters(kRandomLetters);
    if (random.empty()) {
      return Failed(errno);
    }
    const std::string name = prefix + random;
    // No stop can come between making the name and removing it, so none
    // can leave it; a process killed outright has no time to either.
    const StopSignalsHeldOff heldOff;
    const int fd = OpenAtRetrying(folderFd,
                                  name.c_str(),
                                  O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW,
                                  0600);
    if (fd < 0) {
      error = errno;
      continue;
    }
    if (unlinkat(folderFd, name.c_str(), 0) != 0) {
      return CloseAndFail(fd, errno);
    }
    return Opened(fd);
  }
  return Failed(error);
}

}  // namespace vorlix
