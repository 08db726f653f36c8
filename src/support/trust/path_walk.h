// A walk down a path a part at a time from "/", holding one descriptor:
// the folder reached. Each part is opened with O_PATH | O_NOFOLLOW and
// looked at through that descriptor; a link is read from its own
// descriptor and its target walked in its place; ".." goes back to the
// folder the walk came through, checked by its status. Every name looked
// up is kept with its folder's status, for trusted_path to judge after.
#ifndef VORLIX_SUPPORT_TRUST_PATH_WALK_H_
#define VORLIX_SUPPORT_TRUST_PATH_WALK_H_

#include <sys/stat.h>

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "support/posix/descriptor.h"
#include "support/posix/posix.h"

namespace vorlix {

// Symbolic links followed one after another before ELOOP, as the kernel.
inline constexpr int kMostLinks = 40;

// Whether two statuses are of one file.
inline bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The status of what `opened` holds, or the error of its open.
inline posix::Result<struct stat> StatusOf(
    const posix::Result<Descriptor>& opened) {
  return opened.ok() ? posix::FileStatus(opened.value.get())
                     : posix::Result<struct stat>{{}, opened.error};
}

// One name looked up in a folder on the way. The folder is named by its
// node in the walk's tree of names, so that what is kept grows with the
// parts walked, not with the lengths of their paths.
struct PathLookup {
  size_t folderNode;
  struct stat folder;
  bool found = false;
  std::string part;
  struct stat entry {};  // the entry itself, not past a link
};

// Where a walk ended.
enum class WalkEnd {
  Folder,        // at the folder reached ("/", ".", "..", a folder's path)
  Entry,         // at an entry of the folder reached, not walked into
  MissingLast,   // the last part is missing from the folder reached
  MissingOnWay,  // a part before the last is missing or no folder
};

// Appends the parts of `path` between its slashes, or puts them in front
// when `atFront`: "a//b/" gives "a", "b".
void AppendParts(std::string_view path, std::deque<std::string>& parts,
                 bool atFront);

class PathWalker {
 public:
  // Starts at "/"; returns false with error() set on failure.
  bool Start();

  // Walks `parts` from the folder reached, at most 40 links, entering a
  // folder named by the last part only when `intoLast`. Returns false on
  // an error.
  bool Go(std::deque<std::string> parts, bool intoLast);

  // Walks the current folder's chain by its name from "/"; it must lead to
  // the folder that "." is (ESTALE otherwise). Returns false on failure.
  bool GoToCurrentFolder();

  // Hands the folder reached over, opened for reading where it may be
  // read, as O_PATH where not; -1 with error() set on failure.
  int TakeFolder();

  // The absolute path of the folder of `node`, and of `part` in it.
  std::string NameOf(size_t node) const;
  std::string NameIn(size_t node, const std::string& part) const;

  const std::vector<PathLookup>& lookups() const { return lookups_; }
  // Whether a folder is reached: none when "/" could not be opened.
  bool atSomeFolder() const { return !folders_.empty(); }
  const struct stat& here() const { return folders_.back().status; }
  size_t hereNode() const { return folders_.back().node; }
  WalkEnd end() const { return end_; }
  // The part the walk ended at, and its status for WalkEnd::Entry.
  const std::string& lastName() const { return lastName_; }
  const struct stat& last() const { return last_; }
  int error() const { return error_; }

 private:
  static constexpr size_t kNoNode = static_cast<size_t>(-1);

  struct Folder {
    struct stat status;
    size_t node;
  };
  struct Node {
    size_t parent;
    std::string part;
  };

  bool Up();

  Descriptor folder_;
  std::vector<Folder> folders_;  // the folders entered, "/" first
  std::vector<Node> nodes_;      // the tree of names, "/" at 0
  std::vector<PathLookup> lookups_;
  WalkEnd end_ = WalkEnd::Folder;
  std::string lastName_;
  struct stat last_ {};
  int error_ = 0;
};

}  // namespace vorlix

#endif  // VORLIX_SUPPORT_TRUST_PATH_WALK_H_
