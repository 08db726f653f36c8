#include "support/trusted_path.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <deque>
#include <vector>

namespace vorlix {
namespace {

// Symbolic links followed one after another before ELOOP, as the kernel.
constexpr int kMostLinks = 40;

// Whether a user other than root may change what `folder` holds: it is
// another user's, who may give anyone the right, or its group or others
// may write it.
bool OthersMayWrite(const struct stat& folder) {
  return folder.st_uid != 0 || (folder.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

// Whether no user but root can rename or remove the entry `entry` of
// `folder`, or make one where `entry` is null (a missing name). In a sticky
// folder, a file of root's with a second name is no entry of root's: where
// the kernel lets anyone link to another's file, another user made it.
bool HoldsFast(const struct stat& folder, const struct stat* entry) {
  if (!OthersMayWrite(folder)) {
    return true;
  }
  return folder.st_uid == 0 && (folder.st_mode & S_ISVTX) != 0 &&
         entry != nullptr && entry->st_uid == 0 &&
         (S_ISDIR(entry->st_mode) || entry->st_nlink == 1);
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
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

// A walk down the folders, holding one descriptor: the folder reached.
// The folders above it are kept by status and name, so that ".." goes
// back to the one the walk came through, checked by its status.
class Walk {
 public:
  ~Walk() { Close(); }

  // Starts at "/"; returns false with `result.error` set on failure.
  bool Start(PathTrust& result) {
    Close();
    folders_.clear();
    fd_ = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    struct stat root;
    if (fd_ < 0 || fstat(fd_, &root) != 0) {
      result.error = errno;
      return false;
    }
    folders_.push_back({root, "/"});
    return true;
  }

  // Walks `parts` from the folder reached, into `result`. `use` applies to
  // the last part. Returns false where the walk ends early: trust fails,
  // an error, or a missing part.
  bool Go(std::deque<std::string> parts, PathUse use, PathTrust& result) {
    int links = 0;
    result.exists = true;
    result.status = folders_.back().status;
    while (!parts.empty()) {
      const std::string part = std::move(parts.front());
      parts.pop_front();
      const bool last = parts.empty();
      if (part == ".") {
        continue;
      }
      if (part == "..") {
        if (folders_.size() > 1 && !Up(result)) {
          return false;
        }
        result.status = folders_.back().status;
        continue;
      }
      const Folder& here = folders_.back();
      const std::string name = NameIn(here.name, part);
      struct stat entry;
      if (fstatat(fd_, part.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT) {
          result.error = errno;
          return false;
        }
        // Nobody but root may make the name later where the folder is
        // root's alone.
        if (!HoldsFast(here.status, nullptr)) {
          return Refuse(result, here.name, kOtherUserWritableReason);
        }
        result.exists = false;
        return false;
      }
      if (!HoldsFast(here.status, &entry)) {
        return Refuse(result, here.name, kOtherUserWritableReason);
      }
      if (S_ISLNK(entry.st_mode)) {
        if (entry.st_uid != 0) {
          return Refuse(result, name, kOtherUserLinkReason);
        }
        if (++links > kMostLinks) {
          result.error = ELOOP;
          return false;
        }
        std::vector<char> target(PATH_MAX + 1);
        const ssize_t length =
            readlinkat(fd_, part.c_str(), target.data(), target.size());
        if (length < 0 || static_cast<size_t>(length) >= target.size()) {
          result.error = length < 0 ? errno : ENAMETOOLONG;
          return false;
        }
        const std::string_view named(target.data(),
                                     static_cast<size_t>(length));
        AppendParts(named, parts, /*atFront=*/true);
        if (!named.empty() && named.front() == '/' && !Start(result)) {
          return false;
        }
        result.status = folders_.back().status;
        if (parts.empty()) {
          return true;  // a link to "/"
        }
        continue;
      }
      if (!S_ISDIR(entry.st_mode)) {
        if (!last) {
          result.exists = false;  // the open by path fails with ENOTDIR
          return false;
        }
        result.status = entry;
        return true;
      }
      if (!Down(part, name, entry, result)) {
        return false;
      }
    }
    if (use == PathUse::Folder) {
      const struct stat& folder = folders_.back().status;
      if (folder.st_uid != 0 || ((folder.st_mode & (S_IWGRP | S_IWOTH)) != 0 &&
                                 (folder.st_mode & S_ISVTX) == 0)) {
        return Refuse(result, folders_.back().name, kOtherUserWritableReason);
      }
    }
    return true;
  }

  // The status of the folder reached.
  const struct stat& Here() const { return folders_.back().status; }

 private:
  struct Folder {
    struct stat status;
    std::string name;
  };

  static std::string NameIn(const std::string& folder,
                            const std::string& part) {
    return folder == "/" ? "/" + part : folder + "/" + part;
  }

  static bool Refuse(PathTrust& result, std::string place,
                     std::string_view reason) {
    result.trusted = false;
    result.place = std::move(place);
    result.reason = reason;
    return false;
  }

  bool Down(const std::string& part, const std::string& name,
            const struct stat& entry, PathTrust& result) {
    const int next = openat(
        fd_, part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat opened;
    if (next < 0 || fstat(next, &opened) != 0) {
      result.error = errno;
      if (next >= 0) {
        close(next);
      }
      return false;
    }
    if (!SameFile(opened, entry)) {
      close(next);
      result.error = ESTALE;  // swapped under the walk: no folder holds fast
      return false;
    }
    Close();
    fd_ = next;
    folders_.push_back({opened, name});
    result.status = opened;
    return true;
  }

  bool Up(PathTrust& result) {
    const int next = openat(fd_, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
    struct stat opened;
    if (next < 0 || fstat(next, &opened) != 0) {
      result.error = errno;
      if (next >= 0) {
        close(next);
      }
      return false;
    }
    folders_.pop_back();
    if (!SameFile(opened, folders_.back().status)) {
      close(next);
      result.error = ESTALE;
      return false;
    }
    Close();
    fd_ = next;
    return true;
  }

  void Close() {
    if (fd_ >= 0) {
      close(fd_);
      fd_ = -1;
    }
  }

  int fd_ = -1;
  std::vector<Folder> folders_;
};

}  // namespace

PathTrust CheckRootOnlyPath(std::string_view path, PathUse use) {
  PathTrust result;
  if (path.empty() || path.find('\0') != std::string_view::npos) {
    result.error = path.empty() ? ENOENT : EINVAL;
    return result;
  }
  Walk walk;
  if (!walk.Start(result)) {
    return result;
  }
  result.trusted = true;
  if (path.front() != '/') {
    // The current folder's chain, by its name, must lead to the folder that
    // the relative path is opened from.
    char* here = getcwd(nullptr, 0);
    if (here == nullptr || here[0] != '/') {
      result.error = here == nullptr ? errno : ENOENT;
      std::free(here);
      result.trusted = false;
      return result;
    }
    std::deque<std::string> parts;
    AppendParts(here, parts, false);
    std::free(here);
    struct stat current;
    if (!walk.Go(parts, PathUse::File, result) || !result.exists ||
        stat(".", &current) != 0 || !SameFile(current, walk.Here())) {
      if (result.trusted && result.error == 0) {
        result.error = ESTALE;
      }
      result.trusted = false;
      return result;
    }
  }
  std::deque<std::string> parts;
  AppendParts(path, parts, false);
  const bool whole = walk.Go(parts, use, result);
  if (!whole && (result.error != 0 || !result.place.empty())) {
    result.trusted = false;
  }
  return result;
}

}  // namespace vorlix
