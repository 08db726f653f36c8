#include "support/trust/replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <ctime>
#include <utility>
#include <vector>

#include "support/process/cleanup_registry.h"
#include "support/trust/input_file.h"
#include "support/trust/path_name.h"
#include "support/trust/path_walk.h"
#include "support/trust/random_name.h"
#include "support/posix/posix.h"

namespace vorlix {
namespace {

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
posix::Result<Descriptor> OpenTargetFolder(int at, std::string_view path,
                                           bool& syncable) {
  posix::Result<Descriptor> folder =
      posix::OpenAt(at, path, O_RDONLY | O_DIRECTORY);
  syncable = folder.ok();
  if (folder.error == EACCES) {
    folder = posix::OpenAt(at, path, O_PATH | O_DIRECTORY);
  }
  return folder;
}

// Whether `entry` is a temporary file name that TemporaryNameFor gives with
// the prefix `prefix` (".NAME.").
bool IsTemporaryName(std::string_view entry, std::string_view prefix) {
  constexpr std::string_view kSuffix = ".tmp";
  return entry.size() == prefix.size() + kRandomNameLength + kSuffix.size() &&
         entry.starts_with(prefix) && entry.ends_with(kSuffix) &&
         entry.substr(prefix.size(), kRandomNameLength)
                 .find_first_not_of(kRandomLetterSet) == std::string_view::npos;
}

// Removes the temporary files of `target` in `directory` that a stopped
// process left: regular files of the effective user with the name pattern,
// older than kStaleSeconds and locked by nobody. A live process holds the
// lock on its file from the moment it made it.
void RemoveStaleTemporaries(int folderFd, std::string_view prefix) {
  const posix::Result<Descriptor> listing =
      posix::OpenAt(folderFd, ".", O_RDONLY | O_DIRECTORY);
  if (!listing.ok()) {
    return;
  }
  const time_t now = time(nullptr);
  (void)posix::ForEachName(listing.value.get(), [&](std::string_view name) {
    if (!IsTemporaryName(name, prefix)) {
      return;
    }
    const posix::Result<Descriptor> file =
        posix::OpenAt(folderFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
    const posix::Result<struct stat> held = StatusOf(file);
    if (!held.ok() || !S_ISREG(held.value.st_mode) ||
        held.value.st_uid != geteuid() ||
        now - held.value.st_mtime <= kStaleSeconds ||
        !posix::LockNow(file.value.get()).ok()) {
      return;
    }
    const posix::Result<struct stat> named =
        posix::FileStatusAt(folderFd, name, AT_SYMLINK_NOFOLLOW);
    if (named.ok() && SameFile(named.value, held.value)) {
      (void)posix::UnlinkAt(folderFd, name);
    }
  });
}

// Returns the umask of the process, which stays as it was.
mode_t CurrentUmask() {
  const mode_t mask = umask(077);
  umask(mask);
  return mask;
}

// Returns "dir/.NAME.<random>.tmp" for "dir/NAME", NAME cut to fit `nameLimit`.
std::string TemporaryNameFor(std::string_view path, std::string_view random,
                             size_t nameLimit) {
  std::string base(LastPartOfName(path));
  const size_t fixed = 1 + 1 + random.size() + 4;  // ".", ".", random, ".tmp"
  if (base.size() + fixed > nameLimit) {
    base.resize(nameLimit > fixed ? nameLimit - fixed : 0);
  }
  const std::string name = "." + base + "." + std::string(random) + ".tmp";
  return path.find('/') == std::string_view::npos
             ? name
             : FolderOfName(path) + "/" + name;
}

}  // namespace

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
  posix::Result<Descriptor> opened =
      OpenTargetFolder(AT_FDCWD, FolderOfName(target.path), target.syncable);
  target.folder = std::move(opened.value);
  for (int hop = 0; target.folder.valid(); ++hop) {
    const posix::Result<struct stat> info = posix::FileStatusAt(
        target.folder.get(), target.name, AT_SYMLINK_NOFOLLOW);
    if (!info.ok()) {
      return target;  // a missing file is made there
    }
    if (!S_ISLNK(info.value.st_mode)) {
      if (S_ISDIR(info.value.st_mode)) {
        break;  // EISDIR below
      }
      return target;
    }
    if (hop == kMostLinks) {
      target.error = ELOOP;
      break;
    }
    const posix::Result<struct stat> folder =
        posix::FileStatus(target.folder.get());
    if (!folder.ok()) {
      target.error = folder.error;
      break;
    }
    if (!MayFollow(folder.value, info.value)) {
      target.refusal = kUnfollowedLinkReason;
      break;
    }
    // A link to a device or a FIFO ("/dev/stdout") is written through as
    // the kernel follows it.
    if (hop == 0) {
      const posix::Result<struct stat> followed =
          posix::FileStatusAt(target.folder.get(), target.name, 0);
      if (followed.ok() && !S_ISREG(followed.value.st_mode)) {
        if (S_ISDIR(followed.value.st_mode)) {
          break;
        }
        target.direct = true;
        return target;
      }
    }
    const posix::Result<std::string> link =
        posix::ReadLinkAt(target.folder.get(), target.name);
    if (!link.ok() || link.value.empty()) {
      target.error = link.ok() ? ENOENT : link.error;
      break;
    }
    const std::string& next = link.value;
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
    opened = OpenTargetFolder(from, FolderOfName(next), target.syncable);
    target.folder = std::move(opened.value);
  }
  if (target.error == 0 && target.refusal.empty()) {
    target.error = target.folder.valid() ? EISDIR
                   : opened.error != 0   ? opened.error
                                         : ENOENT;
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
  const std::string& name = replacement.name;
  // A device or a FIFO is written in place; a FIFO that nobody reads gives
  // ENXIO at once instead of holding the run.
  const posix::Result<struct stat> info =
      posix::FileStatusAt(folderFd, name, AT_SYMLINK_NOFOLLOW);
  if (target.direct || (info.ok() && !S_ISREG(info.value.st_mode) &&
                        !S_ISLNK(info.value.st_mode))) {
    posix::Result<Descriptor> file = posix::OpenAt(
        folderFd, name,
        O_WRONLY | O_NONBLOCK | O_NOCTTY | (target.direct ? 0 : O_NOFOLLOW));
    const posix::Result<struct stat> opened = StatusOf(file);
    // What it opened must still be no regular file: one is replaced whole.
    replacement.error = !opened.ok() ? opened.error
                        : S_ISREG(opened.value.st_mode)
                            ? ESTALE
                            : ClearNonBlocking(file.value.get());
    if (replacement.error != 0) {
      return false;
    }
    replacement.fd = file.value.Release();
    replacement.direct = true;
    return true;
  }
  const int64_t limit = fpathconf(folderFd, _PC_NAME_MAX);
  const size_t nameLimit = limit > 0 ? static_cast<size_t>(limit) : NAME_MAX;
  const posix::Result<std::string> random = RandomLetters(kRandomNameLength);
  if (!random.ok()) {
    replacement.error = random.error;
    return false;
  }
  const std::string temporary =
      TemporaryNameFor(replacement.name, random.value, nameLimit);
  RemoveStaleTemporaries(
      folderFd, temporary.substr(0, temporary.size() - kRandomNameLength - 4));
  {
    // A stop between making the file and recording it would leave it.
    const StopSignalsHeldOff heldOff;
    posix::Result<Descriptor> made =
        posix::OpenAt(folderFd, temporary, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW,
                      S_IRUSR | S_IWUSR);
    replacement.error = made.error;
    if (!made.ok()) {
      return false;  // not made, so nothing to remove
    }
    RegisterCleanupAt(CleanupTemporaryBulletin, folderFd, temporary);
    replacement.fd = made.value.Release();
  }
  replacement.temporary = temporary;
  // A file system that cannot lock leaves the file to the age rule alone.
  const posix::Status locked = posix::LockNow(replacement.fd);
  if (!locked.ok() && locked.error != ENOLCK && locked.error != EOPNOTSUPP) {
    replacement.error = locked.error;
    AbandonReplacement(replacement);
    return false;
  }
  return true;
}

bool WriteReplacement(Replacement& replacement, std::string_view bytes) {
  const posix::Status written =
      replacement.fd < 0 ? posix::Status{EBADF}
                         : posix::WriteAll(replacement.fd, bytes);
  replacement.error = written.error;
  return written.ok();
}

bool CommitReplacement(Replacement& replacement) {
  if (replacement.direct) {
    replacement.error = posix::Close(replacement.fd).error;
    replacement.fd = -1;
    return replacement.error == 0;
  }
  const posix::Result<struct stat> old = posix::FileStatusAt(
      replacement.folderFd, replacement.name, AT_SYMLINK_NOFOLLOW);
  const bool replacing = old.ok() && S_ISREG(old.value.st_mode);
  const mode_t mode =
      replacing ? (old.value.st_mode & 07777) : (0666 & ~CurrentUmask());
  int error = posix::ChangeMode(replacement.fd, mode).error;
  // Only a privileged process may give the file another owner; where it
  // may not, the file stays the run user's, in the old group still where
  // the user is a member of it.
  if (error == 0 && replacing) {
    error = posix::ChangeOwner(replacement.fd, old.value.st_uid,
                               old.value.st_gid).error;
    if (error == EPERM) {
      error = posix::ChangeOwner(replacement.fd, static_cast<uid_t>(-1),
                                 old.value.st_gid).error;
      error = error == EPERM ? 0 : error;
    }
  }
  if (error == 0) {
    error = posix::Sync(replacement.fd).error;
  }
  if (error == 0) {
    error = posix::RenameAt(replacement.folderFd, replacement.temporary,
                            replacement.folderFd, replacement.name).error;
  }
  replacement.error = error;
  if (error != 0) {
    AbandonReplacement(replacement);
    return false;
  }
  ForgetCleanup(CleanupTemporaryBulletin);
  (void)posix::Close(replacement.fd);
  replacement.fd = -1;
  replacement.temporary.clear();
  // The new name is in place; a folder that cannot be synced (one that
  // may not be read, or a file system without the call) leaves it to
  // the file system when it reaches the disk, which no run can mend.
  if (replacement.syncable) {
    (void)posix::Sync(replacement.folderFd);
  }
  return true;
}

void AbandonReplacement(Replacement& replacement) {
  if (!replacement.temporary.empty()) {
    (void)posix::UnlinkAt(replacement.folderFd, replacement.temporary);
    ForgetCleanup(CleanupTemporaryBulletin);
    replacement.temporary.clear();
  }
  if (replacement.fd >= 0) {
    (void)posix::Close(replacement.fd);
    replacement.fd = -1;
  }
}

}  // namespace vorlix
