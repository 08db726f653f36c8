#include "support/trust/private_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>

#include "support/process/cleanup_registry.h"
#include "support/trust/path_name.h"
#include "support/trust/path_walk.h"
#include "support/posix/posix.h"
#include "support/trust/random_name.h"

namespace vorlix {
namespace {

// The longest name of one part of a path on the file systems of a board.
constexpr size_t kLongestName = 255;

constexpr std::string_view kNamedFileInfix = ".vorlix-work.";
constexpr size_t kRandomLetters = 12;

PrivateOpen Failed(int error, std::string_view refusal = {}) {
  return {-1, error, refusal};
}

PrivateOpen OpenedOrFailed(posix::Result<Descriptor>& opened) {
  return opened.ok() ? PrivateOpen{opened.value.Release(), 0, {}}
                     : Failed(opened.error);
}

}  // namespace

PrivateOpen OpenFolder(std::string_view path) {
  if (path.empty() || path.size() >= PATH_MAX ||
      path.find('\0') != std::string_view::npos) {
    return Failed(path.empty()               ? ENOENT
                  : path.size() >= PATH_MAX ? ENAMETOOLONG
                                            : EINVAL);
  }
  // "work/" and "work" are the same folder; a slash at the end would make
  // the kernel follow a link in the last part.
  while (path.size() > 1 && path.back() == '/') {
    path.remove_suffix(1);
  }
  constexpr int kFolderFlags = O_PATH | O_DIRECTORY;
  if (path == "/" || path == ".") {
    posix::Result<Descriptor> folder = posix::Open(path, kFolderFlags);
    return OpenedOrFailed(folder);
  }
  const std::string parent = FolderOfName(path);
  const std::string last(LastPartOfName(path));
  const posix::Result<Descriptor> parentFolder =
      posix::Open(parent, kFolderFlags);
  if (!parentFolder.ok()) {
    return Failed(parentFolder.error);
  }
  const int parentFd = parentFolder.value.get();
  // The last part itself, whatever it is: a folder, or a link to look at.
  posix::Result<Descriptor> entry =
      posix::OpenAt(parentFd, last, O_PATH | O_NOFOLLOW);
  const posix::Result<struct stat> status = StatusOf(entry);
  if (!status.ok()) {
    return Failed(status.error);
  }
  if (S_ISLNK(status.value.st_mode)) {
    if (status.value.st_uid != 0 && status.value.st_uid != geteuid()) {
      return Failed(ELOOP, kForeignFolderLinkReason);
    }
    // The target as this very link holds it, which its owner alone can
    // change; it is reached from the link's own folder.
    const posix::Result<std::string> target =
        posix::ReadLinkAt(entry.value.get(), "");
    if (!target.ok() || target.value.empty()) {
      return Failed(target.ok() ? ENOENT : target.error);
    }
    entry = posix::OpenAt(parentFd, target.value, kFolderFlags);
  } else if (!S_ISDIR(status.value.st_mode)) {
    return Failed(ENOTDIR);
  }
  return OpenedOrFailed(entry);
}

PrivateOpen MakePrivateFile(int folderFd, std::string_view namePrefix) {
  posix::Result<Descriptor> made =
      posix::OpenAt(folderFd, ".", O_TMPFILE | O_RDWR, 0600);
  if (made.error == EOPNOTSUPP || made.error == EISDIR ||
      made.error == EINVAL) {
    return MakeNamedPrivateFile(folderFd, namePrefix);
  }
  return OpenedOrFailed(made);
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
    const posix::Result<std::string> random = RandomLetters(kRandomLetters);
    if (!random.ok()) {
      return Failed(random.error);
    }
    const std::string name = prefix + random.value;
    // No stop can come between making the name and removing it, so none
    // can leave it; a process killed outright has no time to either.
    const StopSignalsHeldOff heldOff;
    posix::Result<Descriptor> made = posix::OpenAt(
        folderFd, name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
    if (!made.ok()) {
      error = made.error;
      continue;
    }
    const posix::Status removed = posix::UnlinkAt(folderFd, name);
    if (!removed.ok()) {
      return Failed(removed.error);
    }
    return OpenedOrFailed(made);
  }
  return Failed(error);
}

}  // namespace vorlix
