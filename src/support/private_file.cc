#include "support/private_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <ctime>

#include "support/cleanup_registry.h"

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

// Returns 64 bits that no other run can foresee: from the kernel's random
// source, or where it has none at hand, from the clock, the process and a
// counter, mixed.
uint64_t RandomBits() {
  uint64_t bits = 0;
  if (getrandom(&bits, sizeof bits, GRND_NONBLOCK) ==
      static_cast<ssize_t>(sizeof bits)) {
    return bits;
  }
  static std::atomic<uint64_t> counter{0};
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  bits = static_cast<uint64_t>(now.tv_nsec) ^
         (static_cast<uint64_t>(now.tv_sec) << 30) ^
         (static_cast<uint64_t>(getpid()) << 16) ^
         (counter.fetch_add(1) * 0x9E3779B97F4A7C15u);
  // The last step of splitmix64 spreads each bit over all of them.
  bits = (bits ^ (bits >> 30)) * 0xBF58476D1CE4E5B9u;
  bits = (bits ^ (bits >> 27)) * 0x94D049BB133111EBu;
  return bits ^ (bits >> 31);
}

// Returns `count` random letters and digits.
std::string RandomPart(size_t count) {
  static constexpr char kLetters[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string part;
  uint64_t bits = RandomBits();
  for (size_t k = 0; k < count; ++k) {
    if (k == count / 2) {
      bits = RandomBits();
    }
    part += kLetters[bits % 36];
    bits /= 36;
  }
  return part;
}

}  // namespace

std::string FolderOfName(std::string_view name) {
  const size_t slash = name.rfind('/');
  if (slash == std::string_view::npos) {
    return ".";
  }
  return slash == 0 ? "/" : std::string(name.substr(0, slash));
}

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
  const size_t slash = path.rfind('/');
  if (path == "/" || path == ".") {
    const int fd = OpenAtRetrying(AT_FDCWD, std::string(path).c_str(),
                                  kFolderFlags, 0);
    return fd < 0 ? Failed(errno) : Opened(fd);
  }
  const std::string parent = slash == std::string_view::npos ? "."
                             : slash == 0 ? "/"
                                          : std::string(path.substr(0, slash));
  const std::string last(
      slash == std::string_view::npos ? path : path.substr(slash + 1));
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
    const std::string name = prefix + RandomPart(kRandomLetters);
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
