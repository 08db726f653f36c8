#include "support/trusted_path.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <deque>
#include <utility>
#include <vector>

#include "support/identity.h"

namespace vorlix {
namespace {

// Symbolic links followed one after another before ELOOP, as the kernel.
constexpr int kMostLinks = 40;

bool GroupOrOthersMayWrite(const struct stat& folder) {
  return (folder.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

void CloseIfOpen(int& fd) {
  if (fd >= 0) {
    close(fd);
    fd = -1;
  }
}

// Splits `path` at its slashes, dropping empty parts: "a//b/" gives "a",
// "b".
void AppendParts(std::string_view path, std::deque<std::string>& parts,
                 bool atFront) {
  std::vector<std::string> split;
  size_t start = 0;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) {
      slash = path.size();
    }
    if (slash > start) {
      split.emplace_back(path.substr(start, slash - start));
    }
    start = slash + 1;
  }
  if (atFront) {
    parts.insert(parts.begin(), split.begin(), split.end());
  } else {
    parts.insert(parts.end(), split.begin(), split.end());
  }
}

// "user alice", or "uid 4242" for one with no account.
std::string UserText(uid_t uid) {
  const std::string name = UserName(uid);
  return name.empty() ? "uid " + std::to_string(uid) : "user " + name;
}

// One name looked up in a folder on the way, kept until the walk is over
// and the users it trusts are known. The folder is named by its place in
// the walk's tree of names, so that what is kept grows with the parts
// walked, not with the lengths of their paths.
struct Lookup {
  size_t folderNode;
  struct stat folder;
  bool found = false;
  std::string part;
  struct stat entry {};  // the entry itself, not past a link
};

// Where a walk ended.
enum class End {
  Folder,        // at the folder reached ("/", ".", "..", PathUse::Folder)
  Entry,         // at an entry of the folder reached, not walked into
  MissingLast,   // the last part is missing from the folder reached
  MissingOnWay,  // a part before the last is missing or no folder
};

// A walk down the folders, holding one descriptor: the folder reached.
// The folders above it are kept by status and name, so that ".." goes
// back to the one the walk came through, checked by its status.
class Walker {
 public:
  ~Walker() { CloseIfOpen(fd_); }

  // Starts at "/"; returns false with `error_` set on failure.
  bool Start() {
    CloseIfOpen(fd_);
    folders_.clear();
    if (nodes_.empty()) {
      nodes_.push_back({kNoNode, ""});
    }
    fd_ = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    struct stat root;
    if (fd_ < 0 || fstat(fd_, &root) != 0) {
      error_ = errno;
      return false;
    }
    folders_.push_back({root, 0});
    return true;
  }

  // Walks `parts` from the folder reached. A folder named by the last
  // part is walked into only when `intoLast`. Returns false on an error.
  bool Go(std::deque<std::string> parts, bool intoLast) {
    int links = 0;
    end_ = End::Folder;
    while (!parts.empty()) {
      const std::string part = std::move(parts.front());
      parts.pop_front();
      const bool last = parts.empty();
      end_ = End::Folder;
      if (part == ".") {
        continue;
      }
      if (part == "..") {
        if (folders_.size() > 1 && !Up()) {
          return false;
        }
        continue;
      }
      const Folder& here = folders_.back();
      Lookup lookup{here.node, here.status, false, part};
      int next = openat(fd_, part.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
      if (next < 0) {
        if (errno != ENOENT) {
          error_ = errno;
          return false;
        }
        lookups_.push_back(std::move(lookup));
        end_ = last ? End::MissingLast : End::MissingOnWay;
        lastName_ = part;
        return true;
      }
      if (fstat(next, &lookup.entry) != 0) {
        error_ = errno;
        close(next);
        return false;
      }
      lookup.found = true;
      const struct stat entry = lookup.entry;
      const size_t folderNode = lookup.folderNode;
      lookups_.push_back(std::move(lookup));
      if (S_ISLNK(entry.st_mode)) {
        if (++links > kMostLinks) {
          close(next);
          error_ = ELOOP;
          return false;
        }
        // The link that was looked at, read from its own descriptor.
        std::vector<char> target(PATH_MAX + 1);
        const ssize_t length =
            readlinkat(next, "", target.data(), target.size());
        const int err = errno;
        close(next);
        if (length < 0 || static_cast<size_t>(length) >= target.size()) {
          error_ = length < 0 ? err : ENAMETOOLONG;
          return false;
        }
        const std::string_view named(target.data(),
                                     static_cast<size_t>(length));
        AppendParts(named, parts, /*atFront=*/true);
        if (!named.empty() && named.front() == '/' && !Start()) {
          return false;
        }
        continue;
      }
      if (!S_ISDIR(entry.st_mode) || (last && !intoLast)) {
        close(next);
        end_ = last ? End::Entry : End::MissingOnWay;
        lastName_ = part;
        last_ = entry;
        return true;
      }
      CloseIfOpen(fd_);
      fd_ = next;
      nodes_.push_back({folderNode, part});
      folders_.push_back({entry, nodes_.size() - 1});
    }
    return true;
  }

  // Decides, now that the walk is over, whether every folder and link it
  // met is one of `owners`', and fills `result` in.
  void Judge(TrustedOwners owners, PathUse use, PathTrust& result) const {
    static const struct stat kNoStatus {};
    // A walk that failed to open "/" holds no folder.
    const bool atFolder = end_ == End::Folder && !folders_.empty();
    result.exists = atFolder || end_ == End::Entry;
    result.status = atFolder ? Here() : end_ == End::Entry ? last_ : kNoStatus;
    const bool ownerKnown =
        owners == TrustedOwners::RootAndOwner && result.exists;
    const uid_t owner = ownerKnown ? result.status.st_uid : 0;
    auto trusted = [&](uid_t uid) { return uid == 0 || uid == owner; };
    result.trusted = true;
    auto linkTrusted = [&](const Lookup& lookup) {
      return !lookup.found || !S_ISLNK(lookup.entry.st_mode) ||
             trusted(lookup.entry.st_uid);
    };
    // In a sticky folder, a file with a second name is no entry of its
    // owner's: where the kernel lets anyone link to another's file,
    // another user may have made it.
    auto holdsFast = [&](const Lookup& lookup) {
      const struct stat& folder = lookup.folder;
      if (!trusted(folder.st_uid)) {
        return false;
      }
      return !GroupOrOthersMayWrite(folder) ||
             ((folder.st_mode & S_ISVTX) != 0 && lookup.found &&
              trusted(lookup.entry.st_uid) &&
              (S_ISDIR(lookup.entry.st_mode) || lookup.entry.st_nlink == 1));
    };
    auto refuseLink = [&](const Lookup& lookup) {
      Refuse(result,
             NameIn(lookup.folderNode, lookup.part),
             ownerKnown
                 ? "a link of " + UserText(lookup.entry.st_uid) +
                       (S_ISDIR(result.status.st_mode) ? " to a folder of "
                                                       : " to a file of ") +
                       UserText(owner)
                 : std::string(kOtherUserLinkReason));
    };
    auto refuseFolder = [&](const Lookup& lookup) {
      Refuse(result,
             NameOf(lookup.folderNode),
             std::string(kOtherUserWritableReason));
    };
    // Root's own rule names the first cause on the way. Where the owner
    // counts, a link of another user is named first: it is what led the
    // path to that owner's file.
    if (owners == TrustedOwners::RootAndOwner) {
      for (const Lookup& lookup : lookups_) {
        if (!linkTrusted(lookup)) {
          return refuseLink(lookup);
        }
      }
    }
    for (const Lookup& lookup : lookups_) {
      if (!holdsFast(lookup)) {
        return refuseFolder(lookup);
      }
      if (!linkTrusted(lookup)) {
        return refuseLink(lookup);
      }
    }
    if (use == PathUse::Folder && atFolder) {
      const struct stat& folder = Here();
      if (!trusted(folder.st_uid) ||
          (GroupOrOthersMayWrite(folder) && (folder.st_mode & S_ISVTX) == 0)) {
        Refuse(result,
               NameOf(folders_.back().node),
               std::string(kOtherUserWritableReason));
      }
    }
  }

  // Hands the folder reached over, opened for reading where it may be
  // read, as O_PATH where not; -1 with `error_` set on failure.
  int TakeFolder() {
    const int readable =
        openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
    if (readable >= 0) {
      return readable;
    }
    if (errno != EACCES) {
      error_ = errno;
      return -1;
    }
    return std::exchange(fd_, -1);
  }

  const struct stat& Here() const { return folders_.back().status; }
  End end() const { return end_; }
  const std::string& lastName() const { return lastName_; }
  int error() const { return error_; }
  void SetError(int error) { error_ = error; }

 private:
  static constexpr size_t kNoNode = static_cast<size_t>(-1);

  // A folder entered: its name is the part of the node `node` in nodes_,
  // under its parent's, up to the node of "/".
  struct Folder {
    struct stat status;
    size_t node;
  };
  struct Node {
    size_t parent;
    std::string part;
  };

  // The absolute path of the folder of node `node`.
  std::string NameOf(size_t node) const {
    std::vector<const std::string*> parts;
    for (; node != kNoNode && nodes_[node].parent != kNoNode;
         node = nodes_[node].parent) {
      parts.push_back(&nodes_[node].part);
    }
    std::string name;
    std::reverse(parts.begin(), parts.end());  // from the root down
    for (const std::string* part : parts) {
      name += '/';
      name += *part;
    }
    return name.empty() ? "/" : name;
  }

  std::string NameIn(size_t node, const std::string& part) const {
    const std::string folder = NameOf(node);
    return folder == "/" ? "/" + part : folder + "/" + part;
  }

  static void Refuse(PathTrust& result, std::string place, std::string reason) {
    result.trusted = false;
    result.place = std::move(place);
    result.reason = std::move(reason);
  }

  bool Up() {
    const int next = openat(fd_, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
    struct stat opened;
    if (next < 0 || fstat(next, &opened) != 0) {
      error_ = errno;
      if (next >= 0) {
        close(next);
      }
      return false;
    }
    folders_.pop_back();
    if (!SameFile(opened, folders_.back().status)) {
      close(next);
      error_ = ESTALE;
      return false;
    }
    CloseIfOpen(fd_);
    fd_ = next;
    return true;
  }

  int fd_ = -1;
  std::vector<Folder> folders_;
  std::vector<Node> nodes_;
  std::vector<Lookup> lookups_;
  End end_ = End::Folder;
  std::string lastName_;
  struct stat last_ {};
  int error_ = 0;
};

// Walks the current folder's chain by its name from "/" into `walker`,
// which must lead to the folder that "." is. Returns false on failure.
bool WalkToCurrentFolder(Walker& walker) {
  char* here = getcwd(nullptr, 0);
  if (here == nullptr || here[0] != '/') {
    walker.SetError(here == nullptr ? errno : ENOENT);
    std::free(here);
    return false;
  }
  std::deque<std::string> parts;
  AppendParts(here, parts, false);
  std::free(here);
  if (!walker.Go(parts, /*intoLast=*/true)) {
    return false;
  }
  struct stat current;
  if (walker.end() != End::Folder || stat(".", &current) != 0 ||
      !SameFile(current, walker.Here())) {
    walker.SetError(ESTALE);  // the folder moved under the walk
    return false;
  }
  return true;
}

// Opens the regular file `name` of the folder `folderFd` as `flags` asks,
// the same file as `walked`. Returns the descriptor, or -1 with `error`.
int OpenWalkedFile(int folderFd, const std::string& name, int flags,
                   const struct stat& walked, struct stat& opened, int& error) {
  const int fd = openat(
      folderFd,
      name.c_str(),
      (flags & O_ACCMODE) | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    error = errno;
    return -1;
  }
  const int status = fcntl(fd, F_GETFL);
  if (fstat(fd, &opened) != 0 || status < 0 ||
      fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
    error = errno;
    close(fd);
    return -1;
  }
  if (!SameFile(opened, walked) || !S_ISREG(opened.st_mode)) {
    error = ESTALE;  // swapped since the walk looked at it
    close(fd);
    return -1;
  }
  return fd;
}

TrustedOpen Walk(std::string_view path, const TrustedWalk& walk,
                 bool openDescriptors) {
  TrustedOpen opened;
  PathTrust& result = opened.trust;
  if (path.empty() || path.find('\0') != std::string_view::npos) {
    result.error = path.empty() ? ENOENT : EINVAL;
    return opened;
  }
  Walker walker;
  std::deque<std::string> parts;
  AppendParts(path, parts, false);
  const bool walked =
      walker.Start() && (path.front() == '/' || WalkToCurrentFolder(walker)) &&
      walker.Go(parts, /*intoLast=*/walk.use == PathUse::Folder);
  if (!walked) {
    result.error = walker.error();
    // Root's own rule needs no owner: the walk so far may name the cause.
    if (walk.owners == TrustedOwners::Root) {
      walker.Judge(walk.owners, walk.use, result);
    }
    result.trusted = false;
    return opened;
  }
  walker.Judge(walk.owners, walk.use, result);
  if (!result.trusted || !openDescriptors) {
    return opened;
  }
  int error = 0;
  if (walk.use == PathUse::Folder) {
    if (walker.end() == End::Folder) {
      opened.fd = walker.TakeFolder();
      error = walker.error();
    }
  } else if (walker.end() == End::Entry || walker.end() == End::MissingLast) {
    opened.folderFd = walker.TakeFolder();
    error = walker.error();
    opened.name = walker.lastName();
    if (opened.folderFd >= 0 && walker.end() == End::Entry &&
        S_ISREG(result.status.st_mode) && walk.openFlags != kOpenNone) {
      const struct stat seen = result.status;
      opened.fd = OpenWalkedFile(opened.folderFd,
                                 opened.name,
                                 walk.openFlags,
                                 seen,
                                 result.status,
                                 error);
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

TrustedOpen::TrustedOpen(TrustedOpen&& other) noexcept
    : trust(std::move(other.trust)),
      fd(std::exchange(other.fd, -1)),
      folderFd(std::exchange(other.folderFd, -1)),
      name(std::move(other.name)) {}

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
