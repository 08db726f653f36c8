#include "support/replace_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <ctime>
#include <utility>

#include "support/cleanup_registry.h"
#include "support/file_errors.h"
#include "support/path_name.h"
#include "support/random_name.h"
#include "support/posix/posix.h"

namespace vorlix {
namespace {

// Symbolic links followed one after another before ELOOP, as the kernel.
constexpr int kMostLinks = 40;

// Returns whether all of `bytes` reached `fd`; errno tells why not.
bool WriteAll(int fd, std::string_view bytes) {
  const int err = posix::WriteAll(fd, bytes).error;
  errno = err;
  return err == 0;
}

// Whether the kernel's rule for sticky world-writable directories
// (fs.protected_symlinks) lets this process follow a link whose status is
// `link` in the folder whose status is `folder`: it belongs to the
// effective user, or the folder is not both sticky and world-writable, or
// link and folder have one owner.
bool MayFollow(const struct stat& folder, const struct stat& link) {
  if (link.st_uid == geteuid()) {
    return true;
  }
  const bool open =
      (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
  return !open || folder.st_uid == link.st_uid;
}

// Opens the folder `path` from the folder `at` for a replacement: for
// reading where it may be read, so that it can be synced, else as a place.
int OpenTargetFolder(int at, const std::string& path, bool& syncable) {
  int fd;
  do {
    fd = openat(at, path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  syncable = fd >= 0;
  if (fd < 0 && errno == EACCES) {
    fd = openat(at, path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  }
  return fd;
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
void RemoveStaleTemporaries(int folderFd, std::string_view prefix) {
  const int listing =
      openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* const dir = listing < 0 ? nullptr : fdopendir(listing);
  if (dir == nullptr) {
    if (listing >= 0) {
      close(listing);
    }
    return;
  }
  const time_t now = time(nullptr);
  while (const dirent* entry = readdir(dir)) {
    if (!IsTemporaryName(entry->d_name, prefix)) {
      continue;
    }
    const int fd = openat(folderFd,
                          entry->d_name,
                          O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      continue;
    }
    struct stat held;
    struct stat named;
    if (fstat(fd, &held) == 0 && S_ISREG(held.st_mode) &&
        held.st_uid == geteuid() && now - held.st_mtime > kStaleSeconds &&
        flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        fstatat(folderFd, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        named.st_dev == held.st_dev && named.st_ino == held.st_ino) {
      unlinkat(folderFd, entry->d_name, 0);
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
  const std::string directory = FolderOfName(whole);
  std::string base(LastPartOfName(whole));
  const size_t fixed = 1 + 1 + random.size() + 4;  // ".", ".", random, ".tmp"
  if (base.size() + fixed > nameLimit) {
    base.resize(nameLimit > fixed ? nameLimit - fixed : 0);
  }
  const std::string name = "." + base + "." + std::string(random) + ".tmp";
  return whole.find('/') == std::string::npos ? name : directory + "/" + name;
}

ReplaceTarget OpenReplaceTarget(std::string_view path) {
  ReplaceTarget target;
  if (path.empty() || path.find('\0') != std::string_view::npos) {
    target.error = EINVAL;
    return target;
  }
  target.path = std::string(path);
  target.name = LastPartOfName(target.path);
  if (target.name.empty()) {
    target.error = EISDIR;  // "dir/" names a folder
    return target;
  }
  target.folder.Reset(
      OpenTargetFolder(AT_FDCWD, FolderOfName(target.path), target.syncable));
  for (int hop = 0; target.folder.valid(); ++hop) {
    struct stat info;
    struct stat folder;
    if (fstatat(target.folder.get(), target.name.c_str(), &info,
                AT_SYMLINK_NOFOLLOW) != 0) {
      return target;  // a missing file is made there
    }
    if (!S_ISLNK(info.st_mode)) {
      if (S_ISDIR(info.st_mode)) {
        break;  // EISDIR below
      }
      return target;
    }
    if (hop == kMostLinks) {
      target.error = ELOOP;
      break;
    }
    if (fstat(target.folder.get(), &folder) != 0) {
      target.error = errno;
      break;
    }
    if (!MayFollow(folder, info)) {
      target.refusal = kUnfollowedLinkReason;
      break;
    }
    // A link to a device or a FIFO ("/dev/stdout") is written through as
    // the kernel follows it.
    struct stat followed;
    if (hop == 0 &&
        fstatat(target.folder.get(), target.name.c_str(), &followed, 0) == 0 &&
        !S_ISREG(followed.st_mode)) {
      if (S_ISDIR(followed.st_mode)) {
        break;
      }
      target.direct = true;
      return target;
    }
    char named[PATH_MAX];
    const ssize_t length = readlinkat(
        target.folder.get(), target.name.c_str(), named, sizeof named);
    if (length <= 0 || static_cast<size_t>(length) >= sizeof named) {
      target.error = length < 0 ? errno : length == 0 ? ENOENT : ENAMETOOLONG;
      break;
    }
    const std::string next(named, static_cast<size_t>(length));
    // The link's target is reached from the folder that holds the link.
    const int from = next.front() == '/' ? AT_FDCWD : target.folder.get();
    target.path = next.front() == '/'
                      ? next
                      : FolderOfName(target.path) + "/" + next;
    target.name = LastPartOfName(next);
    if (target.name.empty()) {
      target.error = EISDIR;
      break;
    }
    bool syncable = false;
    const int nextFolder = OpenTargetFolder(from, FolderOfName(next), syncable);
    target.folder.Reset(nextFolder);
    target.syncable = syncable;
  }
  if (target.error == 0 && target.refusal.empty()) {
    target.error = target.folder.valid() ? EISDIR : errno != 0 ? errno : ENOENT;
  }
  target.folder.Reset();
  return target;
}

bool BeginReplacement(const ReplaceTarget& target, Replacement& replacement) {
  replacement = Replacement();
  replacement.target = target.path;
  if (!target.folder.valid()) {
    replacement.error = target.error;
    replacement.refusal = target.refusal;
    return false;
  }
  replacement.folderFd = target.folder.get();
  replacement.syncable = target.syncable;
  replacement.name = target.name;
  const int folderFd = replacement.folderFd;
  const char* const name = replacement.name.c_str();
  // A device or a FIFO is written in place; a FIFO that nobody reads gives
  // ENXIO at once instead of holding the run.
  struct stat info;
  if (target.direct ||
      (fstatat(folderFd, name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
       !S_ISREG(info.st_mode) && !S_ISLNK(info.st_mode))) {
    do {
      replacement.fd = openat(folderFd,
                              name,
                              O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC |
                                  (target.direct ? 0 : O_NOFOLLOW));
    } while (replacement.fd < 0 && errno == EINTR);
    const int flags = replacement.fd < 0 ? -1 : fcntl(replacement.fd, F_GETFL);
    // What it opened must still be no regular file: one is replaced whole.
    if (flags >= 0 && fstat(replacement.fd, &info) == 0 &&
        S_ISREG(info.st_mode)) {
      errno = ESTALE;
    } else if (flags >= 0 &&
               fcntl(replacement.fd, F_SETFL, flags & ~O_NONBLOCK) == 0) {
      replacement.direct = true;
      return true;
    }
    replacement.error = errno;
    AbandonReplacement(replacement);
    return false;
  }
  const int64_t limit = fpathconf(folderFd, _PC_NAME_MAX);
  const size_t nameLimit = limit > 0 ? static_cast<size_t>(limit) : NAME_MAX;
  const std::string random = RandomLetters(kRandomNameLength);
  if (random.empty()) {
    replacement.error = errno != 0 ? errno : EIO;
    return false;
  }
  const std::string temporary =
      TemporaryNameFor(replacement.name, random, nameLimit);
  RemoveStaleTemporaries(
      folderFd, temporary.substr(0, temporary.size() - kRandomNameLength - 4));
  int fd;
  {
    // A stop between making the file and recording it would leave it.
    const StopSignalsHeldOff heldOff;
    do {
      fd = openat(folderFd, temporary.c_str(),
                  O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                  S_IRUSR | S_IWUSR);
    } while (fd < 0 && errno == EINTR);
    replacement.error = fd < 0 ? errno : 0;
    if (fd >= 0) {
      RegisterCleanupAt(CleanupTemporaryBulletin, folderFd, temporary);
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
  const bool replacing = fstatat(replacement.folderFd,
                                 replacement.name.c_str(),
                                 &old,
                                 AT_SYMLINK_NOFOLLOW) == 0 &&
                         S_ISREG(old.st_mode);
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
  if (complete && renameat(replacement.folderFd,
                           replacement.temporary.c_str(),
                           replacement.folderFd,
                           replacement.name.c_str()) == 0) {
    ForgetCleanup(CleanupTemporaryBulletin);
    close(replacement.fd);
    replacement.fd = -1;
    replacement.temporary.clear();
    // The new name is in place; a folder that cannot be synced (one that
    // may not be read, or a file system without the call) leaves it to
    // the file system when it reaches the disk, which no run can mend.
    if (replacement.syncable) {
      (void)fsync(replacement.folderFd);
    }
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
    unlinkat(replacement.folderFd, replacement.temporary.c_str(), 0);
    ForgetCleanup(CleanupTemporaryBulletin);
    replacement.temporary.clear();
  }
  if (replacement.fd >= 0) {
    close(replacement.fd);
    replacement.fd = -1;
  }
}

}  // namespace vorlix
