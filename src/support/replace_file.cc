#include "support/replace_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <utility>

#include "support/cleanup_registry.h"
#include "support/file_errors.h"
#include "support/write_fully.h"

namespace vorlix {
namespace {

// Symbolic links followed one after another before ELOOP, as the kernel.
constexpr int kMostLinks = 40;

// Returns whether all of `bytes` reached `fd`; errno tells why not.
bool WriteAll(int fd, std::string_view bytes) {
  const int err = WriteFully(fd, bytes.data(), bytes.size());
  errno = err;
  return err == 0;
}

// Splits "dir/NAME" into "dir" and "NAME"; "NAME" gives ".".
std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    return ".";
  }
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Whether the kernel's rule for sticky world-writable directories
// (fs.protected_symlinks) lets this process follow the link `link`, whose
// status is `info`: it belongs to the effective user, or its directory is
// not both sticky and world-writable, or link and directory have one owner.
bool MayFollow(const std::string& link, const struct stat& info) {
  if (info.st_uid == geteuid()) {
    return true;
  }
  struct stat directory;
  if (stat(DirectoryOf(link).c_str(), &directory) != 0) {
    return false;
  }
  const bool open = (directory.st_mode & S_ISVTX) != 0 &&
                    (directory.st_mode & S_IWOTH) != 0;
  return !open || directory.st_uid == info.st_uid;
}

// Follows the symbolic links at `path` by the rule above, setting `target`
// to the file that they name in the end (which need not exist). Returns
// false, with the reason or errno, for a link that may not be followed.
bool ResolveTarget(const std::string& path, std::string& target,
                   Replacement& replacement) {
  target = path;
  for (int hop = 0; hop <= kMostLinks; ++hop) {
    struct stat info;
    if (lstat(target.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
      return true;  // a missing file is made there
    }
    if (!MayFollow(target, info)) {
      replacement.refusal = kUnfollowedLinkReason;
      return false;
    }
    char named[PATH_MAX];
    const ssize_t length = readlink(target.c_str(), named, sizeof named);
    if (length < 0 || static_cast<size_t>(length) >= sizeof named) {
      replacement.error = length < 0 ? errno : ENAMETOOLONG;
      return false;
    }
    const std::string_view next(named, static_cast<size_t>(length));
    if (next.front() == '/') {
      target = next;
    } else {
      std::string joined = DirectoryOf(target);
      joined += '/';
      joined += next;
      target = std::move(joined);
    }
  }
  replacement.error = ELOOP;
  return false;
}

// Returns kRandomNameLength random letters and digits, or the empty text.
std::string RandomPart() {
  static constexpr char kAlphabet[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  unsigned char bytes[kRandomNameLength];
  size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t more = getrandom(bytes + got, sizeof bytes - got, 0);
    if (more < 0 && errno == EINTR) {
      continue;
    }
    if (more <= 0) {
      return {};
    }
    got += static_cast<size_t>(more);
  }
  std::string part;
  for (const unsigned char byte : bytes) {
    part.push_back(kAlphabet[byte % (sizeof kAlphabet - 1)]);
  }
  return part;
}

// Whether `entry` is a temporary file name that TemporaryNameFor gives with
// the prefix `prefix` (".NAME.").
bool IsTemporaryName(std::string_view entry, std::string_view prefix) {
  constexpr std::string_view kSuffix = ".tmp";
  if (entry.size() != prefix.size() + kRandomNameLength + kSuffix.size() ||
      !entry.starts_with(prefix) || !entry.ends_with(kSuffix)) {
    return false;
  }
  for (const char c : entry.substr(prefix.size(), kRandomNameLength)) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'))) {
      return false;
    }
  }
  return true;
}

// Removes the temporary files of `target` in `directory` that a stopped
// process left: regular files of the effective user with the name pattern,
// older than kStaleSeconds and locked by nobody. A live process holds the
// lock on its file from the moment it made it.
void RemoveStaleTemporaries(const std::string& directory,
                            std::string_view prefix) {
  DIR* const dir = opendir(directory.c_str());
  if (dir == nullptr) {
    return;
  }
  const time_t now = time(nullptr);
  while (const dirent* entry = readdir(dir)) {
    if (!IsTemporaryName(entry->d_name, prefix)) {
      continue;
    }
    const std::string name = directory + "/" + entry->d_name;
    const int fd = OpenRetrying(name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK, 0);
    if (fd < 0) {
      continue;
    }
    struct stat held;
    struct stat named;
    if (fstat(fd, &held) == 0 && S_ISREG(held.st_mode) &&
        held.st_uid == geteuid() && now - held.st_mtime > kStaleSeconds &&
        flock(fd, LOCK_EX | LOCK_NB) == 0 && lstat(name.c_str(), &named) == 0 &&
        named.st_dev == held.st_dev && named.st_ino == held.st_ino) {
      unlink(name.c_str());
    }
    close(fd);
  }
  closedir(dir);
}

// Returns the umask of the process, which stays as it was.
mode_t CurrentUmask() {
  const mode_t mask = umask(077);
  umask(mask);
  return mask;
}

}  // namespace

std::string TemporaryNameFor(std::string_view path, std::string_view random,
                             size_t nameLimit) {
  const std::string whole(path);
  const std::string directory = DirectoryOf(whole);
  std::string base = BaseOf(whole);
  const size_t fixed = 1 + 1 + random.size() + 4;  // ".", ".", random, ".tmp"
  if (base.size() + fixed > nameLimit) {
    base.resize(nameLimit > fixed ? nameLimit - fixed : 0);
  }
  const std::string name = "." + base + "." + std::string(random) + ".tmp";
  return whole.find('/') == std::string::npos ? name : directory + "/" + name;
}

bool BeginReplacement(std::string_view path, Replacement& replacement) {
  replacement = Replacement();
  if (path.empty() || path.find('\0') != std::string_view::npos) {
    replacement.error = EINVAL;
    return false;
  }
  const std::string given(path);
  struct stat info;
  if (lstat(given.c_str(), &info) == 0 && S_ISLNK(info.st_mode) &&
      !MayFollow(given, info)) {
    replacement.refusal = kUnfollowedLinkReason;
    return false;
  }
  // A device or a FIFO is written in place; a FIFO that nobody reads gives
  // ENXIO at once instead of holding the run.
  if (stat(given.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
    if (S_ISDIR(info.st_mode)) {
      replacement.error = EISDIR;
      return false;
    }
    replacement.fd =
        OpenRetrying(given, O_WRONLY | O_NONBLOCK | O_NOCTTY, 0);
    const int flags = replacement.fd < 0 ? -1 : fcntl(replacement.fd, F_GETFL);
    if (flags < 0 || fcntl(replacement.fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
      replacement.error = errno;
      AbandonReplacement(replacement);
      return false;
    }
    replacement.target = given;
    replacement.direct = true;
    return true;
  }
  if (!ResolveTarget(given, replacement.target, replacement)) {
    return false;
  }
  const std::string directory = DirectoryOf(replacement.target);
  const int64_t limit = pathconf(directory.c_str(), _PC_NAME_MAX);
  const size_t nameLimit = limit > 0 ? static_cast<size_t>(limit) : NAME_MAX;
  const std::string random = RandomPart();
  if (random.empty()) {
    replacement.error = errno != 0 ? errno : EIO;
    return false;
  }
  const std::string temporary =
      TemporaryNameFor(replacement.target, random, nameLimit);
  const std::string name = BaseOf(temporary);
  RemoveStaleTemporaries(directory,
                         name.substr(0, name.size() - kRandomNameLength - 4));
  int fd;
  {
    // A stop between making the file and recording it would leave it.
    const StopSignalsHeldOff heldOff;
    fd = OpenRetrying(
        temporary, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, S_IRUSR | S_IWUSR);
    replacement.error = fd < 0 ? errno : 0;
    if (fd >= 0) {
      RegisterCleanup(CleanupTemporaryBulletin, temporary);
    }
  }
  if (fd < 0) {
    return false;  // not made, so nothing to remove
  }
  replacement.fd = fd;
  replacement.temporary = temporary;
  int locked;
  do {
    locked = flock(fd, LOCK_EX | LOCK_NB);
  } while (locked != 0 && errno == EINTR);
  // A file system that cannot lock leaves the file to the age rule alone.
  if (locked != 0 && errno != ENOLCK && errno != EOPNOTSUPP) {
    replacement.error = errno;
    AbandonReplacement(replacement);
    return false;
  }
  return true;
}

bool WriteReplacement(Replacement& replacement, std::string_view bytes) {
  if (replacement.fd < 0 || !WriteAll(replacement.fd, bytes)) {
    replacement.error = replacement.fd < 0 ? EBADF : errno;
    return false;
  }
  return true;
}

bool CommitReplacement(Replacement& replacement) {
  if (replacement.direct) {
    const bool closed = close(replacement.fd) == 0 || errno == EINTR;
    replacement.error = closed ? 0 : errno;
    replacement.fd = -1;
    return closed;
  }
  struct stat old;
  const bool replacing = stat(replacement.target.c_str(), &old) == 0;
  const mode_t mode =
      replacing ? (old.st_mode & 07777) : (0666 & ~CurrentUmask());
  bool complete = fchmod(replacement.fd, mode) == 0;
  // Only a privileged process may give the file another owner; where it
  // may not, the file stays the run user's, in the old group still where
  // the user is a member of it.
  if (complete && replacing &&
      fchown(replacement.fd, old.st_uid, old.st_gid) != 0) {
    complete = errno == EPERM &&
               (fchown(replacement.fd, static_cast<uid_t>(-1), old.st_gid) == 0 ||
                errno == EPERM);
  }
  complete = complete && fsync(replacement.fd) == 0;
  replacement.error = complete ? 0 : errno;
  if (complete &&
      std::rename(replacement.temporary.c_str(), replacement.target.c_str()) ==
          0) {
    close(replacement.fd);
    replacement.fd = -1;
    ForgetCleanup(CleanupTemporaryBulletin);
    return true;
  }
  if (replacement.error == 0) {
    replacement.error = errno;
  }
  AbandonReplacement(replacement);
  return false;
}

void AbandonReplacement(Replacement& replacement) {
  if (!replacement.temporary.empty()) {
    unlink(replacement.temporary.c_str());
    ForgetCleanup(CleanupTemporaryBulletin);
    replacement.temporary.clear();
  }
  if (replacement.fd >= 0) {
    close(replacement.fd);
    replacement.fd = -1;
  }
}

}  // namespace vorlix
