#include "support/trust/trusted_path.h"

#include <fcntl.h>

#include <cerrno>
#include <deque>
#include <utility>

#include "support/trust/identity.h"
#include "support/trust/input_file.h"
#include "support/trust/path_walk.h"
#include "support/posix/posix.h"

namespace vorlix {
namespace {

bool GroupOrOthersMayWrite(const struct stat& folder) {
  return (folder.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

void CloseIfOpen(int& fd) {
  if (fd >= 0) {
    (void)posix::Close(fd);
    fd = -1;
  }
}

// "user alice", or "uid 4242" for one with no account.
std::string UserText(uid_t uid) {
  const std::string name = UserName(uid);
  return name.empty() ? "uid " + std::to_string(uid) : "user " + name;
}

void Refuse(PathTrust& result, std::string place, std::string reason) {
  result.trusted = false;
  result.place = std::move(place);
  result.reason = std::move(reason);
}

// Decides, now that the walk is over, whether every folder and link that
// `walker` met is one of `owners`', and fills `result` in.
void Judge(const PathWalker& walker, TrustedOwners owners, PathUse use,
           PathTrust& result) {
  static const struct stat kNoStatus {};
  // A walk that failed to open "/" holds no folder.
  const bool atFolder =
      walker.end() == WalkEnd::Folder && walker.atSomeFolder();
  const bool atEntry = walker.end() == WalkEnd::Entry;
  result.exists = atFolder || atEntry;
  result.status = atFolder  ? walker.here()
                  : atEntry ? walker.last()
                            : kNoStatus;
  const bool ownerKnown =
      owners == TrustedOwners::RootAndOwner && result.exists;
  const uid_t owner = ownerKnown ? result.status.st_uid : 0;
  auto trusted = [&](uid_t uid) { return uid == 0 || uid == owner; };
  result.trusted = true;
  auto linkTrusted = [&](const PathLookup& lookup) {
    return !lookup.found || !S_ISLNK(lookup.entry.st_mode) ||
           trusted(lookup.entry.st_uid);
  };
  // In a sticky folder, a file with a second name is no entry of its
  // owner's: where the kernel lets anyone link to another's file,
  // another user may have made it.
  auto holdsFast = [&](const PathLookup& lookup) {
    const struct stat& folder = lookup.folder;
    if (!trusted(folder.st_uid)) {
      return false;
    }
    return !GroupOrOthersMayWrite(folder) ||
           ((folder.st_mode & S_ISVTX) != 0 && lookup.found &&
            trusted(lookup.entry.st_uid) &&
            (S_ISDIR(lookup.entry.st_mode) || lookup.entry.st_nlink == 1));
  };
  auto refuseLink = [&](const PathLookup& lookup) {
    Refuse(result,
           walker.NameIn(lookup.folderNode, lookup.part),
           ownerKnown
               ? "a link of " + UserText(lookup.entry.st_uid) +
                     (S_ISDIR(result.status.st_mode) ? " to a folder of "
                                                     : " to a file of ") +
                     UserText(owner)
               : std::string(kOtherUserLinkReason));
  };
  // Root's own rule names the first cause on the way. Where the owner
  // counts, a link of another user is named first: it is what led the
  // path to that owner's file.
  if (owners == TrustedOwners::RootAndOwner) {
    for (const PathLookup& lookup : walker.lookups()) {
      if (!linkTrusted(lookup)) {
        return refuseLink(lookup);
      }
    }
  }
  for (const PathLookup& lookup : walker.lookups()) {
    if (!holdsFast(lookup)) {
      return Refuse(result, walker.NameOf(lookup.folderNode),
                    std::string(kOtherUserWritableReason));
    }
    if (!linkTrusted(lookup)) {
      return refuseLink(lookup);
    }
  }
  if (use == PathUse::Folder && atFolder) {
    const struct stat& folder = walker.here();
    if (!trusted(folder.st_uid) ||
        (GroupOrOthersMayWrite(folder) && (folder.st_mode & S_ISVTX) == 0)) {
      Refuse(result,
             walker.NameOf(walker.hereNode()),
             std::string(kOtherUserWritableReason));
    }
  }
}

// Opens the regular file `name` of the folder `folderFd` as `flags` asks,
// the same file as `status` says the walk saw, and sets `status` to what it
// opened. Returns the descriptor, or -1 with `error`.
int OpenWalkedFile(int folderFd, const std::string& name, int flags,
                   struct stat& status, int& error) {
  posix::Result<Descriptor> file = posix::OpenAt(
      folderFd, name, (flags & O_ACCMODE) | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK);
  if (!file.ok()) {
    error = file.error;
    return -1;
  }
  InputOpen opened = TakeInputFile(file.value.Release());
  error = opened.error;
  if (error == 0) {
    // swapped since the walk looked at it
    error = SameFile(opened.status, status) && S_ISREG(opened.status.st_mode)
                ? 0
                : ESTALE;
    status = opened.status;
  }
  return error == 0 ? opened.file.Release() : -1;
}

TrustedOpen Walk(std::string_view path, const TrustedWalk& walk,
                 bool openDescriptors) {
  TrustedOpen opened;
  PathTrust& result = opened.trust;
  if (path.empty() || path.find('\0') != std::string_view::npos) {
    result.error = path.empty() ? ENOENT : EINVAL;
    return opened;
  }
  PathWalker walker;
  std::deque<std::string> parts;
  AppendParts(path, parts, false);
  const bool walked =
      walker.Start() && (path.front() == '/' || walker.GoToCurrentFolder()) &&
      walker.Go(parts, /*intoLast=*/walk.use == PathUse::Folder);
  // Root's own rule needs no owner: a failed walk so far may name the cause.
  if (walked || walk.owners == TrustedOwners::Root) {
    Judge(walker, walk.owners, walk.use, result);
  }
  if (!walked) {
    result.error = walker.error();
    result.trusted = false;
  }
  if (!result.trusted || !openDescriptors) {
    return opened;
  }
  int error = 0;
  if (walk.use == PathUse::Folder) {
    if (walker.end() == WalkEnd::Folder) {
      opened.fd = walker.TakeFolder();
      error = walker.error();
    }
  } else if (walker.end() == WalkEnd::Entry ||
             walker.end() == WalkEnd::MissingLast) {
    opened.folderFd = walker.TakeFolder();
    error = walker.error();
    opened.name = walker.lastName();
    if (opened.folderFd >= 0 && walker.end() == WalkEnd::Entry &&
        S_ISREG(result.status.st_mode) && walk.openFlags != kOpenNone) {
      opened.fd = OpenWalkedFile(opened.folderFd, opened.name, walk.openFlags,
                                 result.status, error);
    }
  }
  if (error != 0) {
    CloseIfOpen(opened.fd);
    CloseIfOpen(opened.folderFd);
    opened.name.clear();
    result.trusted = false;
    result.error = error;
  }
  return opened;
}

}  // namespace

TrustedOpen::TrustedOpen(TrustedOpen&& other) noexcept {
  *this = std::move(other);
}

TrustedOpen& TrustedOpen::operator=(TrustedOpen&& other) noexcept {
  if (this != &other) {
    CloseIfOpen(fd);
    CloseIfOpen(folderFd);
    trust = std::move(other.trust);
    fd = std::exchange(other.fd, -1);
    folderFd = std::exchange(other.folderFd, -1);
    name = std::move(other.name);
  }
  return *this;
}

TrustedOpen::~TrustedOpen() {
  CloseIfOpen(fd);
  CloseIfOpen(folderFd);
}

int TrustedOpen::TakeFd() {
  return std::exchange(fd, -1);
}

int TrustedOpen::TakeFolderFd() {
  return std::exchange(folderFd, -1);
}

TrustedOpen OpenTrustedPath(std::string_view path, const TrustedWalk& walk) {
  return Walk(path, walk, /*openDescriptors=*/true);
}

PathTrust CheckRootOnlyPath(std::string_view path, PathUse use) {
  TrustedWalk walk;
  walk.use = use;
  return Walk(path, walk, /*openDescriptors=*/false).trust;
}

}  // namespace vorlix
