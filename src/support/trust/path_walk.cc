/*
 * Walks a path one part at a time, taking parts off the front of a queue into which link targets
 * are spliced. Start() must succeed before Go(), which moves folder_ and folders_ forward together
 * and notes in lookups_ each name it found or missed. Names form a tree in nodes_ linked by parent
 * index, from which NameOf() rebuilds a path when asked.
 */
#include "support/trust/path_walk.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "support/posix/posix.h"

namespace vorlix {

void AppendParts(std::string_view path, std::deque<std::string>& parts,
                 bool atFront) {
  std::vector<std::string> split;
  size_t start = 0;
  // For "a//b/" the empty stretches are skipped; without a further slash, min() gives the path's
  // length, and start passes it to end the loop.
  while (start <= path.size()) {
    const size_t slash = std::min(path.find('/', start), path.size());
    if (slash > start) {
      split.emplace_back(path.substr(start, slash - start));
    }
    start = slash + 1;
  }
  // Inserting the parts as one block keeps their order at the front too, where pushing them singly
  // would reverse it.
  parts.insert(atFront ? parts.begin() : parts.end(), split.begin(),
               split.end());
}

bool PathWalker::Start() {
  // An absolute link target restarts the walk here, so the position is dropped but nodes_ and
  // lookups_ stay: earlier lookups still refer to nodes by index.
  folder_.Reset();
  folders_.clear();
  if (nodes_.empty()) {
    nodes_.push_back({kNoNode, ""});
  }
  posix::Result<Descriptor> root = posix::Open("/", O_PATH | O_DIRECTORY);
  const posix::Result<struct stat> status = StatusOf(root);
  folder_ = std::move(root.value);
  if (!status.ok()) {
    error_ = status.error;
    return false;
  }
  folders_.push_back({status.value, 0});
  return true;
}

bool PathWalker::Go(std::deque<std::string> parts, bool intoLast) {
  int links = 0;
  end_ = WalkEnd::Folder;
  while (!parts.empty()) {
    const std::string part = std::move(parts.front());
    parts.pop_front();
    const bool isLast = parts.empty();
    end_ = WalkEnd::Folder;
    if (part == ".") {
      continue;
    }
    if (part == "..") {
      // At "/" there is nothing above, so ".." stays there.
      if (folders_.size() > 1 && !Up()) {
        return false;
      }
      continue;
    }
    const Folder& folder = folders_.back();
    posix::Result<Descriptor> next =
        posix::OpenAt(folder_.get(), part, O_PATH | O_NOFOLLOW);
    if (!next.ok()) {
      if (next.error != ENOENT) {
        error_ = next.error;
        return false;
      }
      lookups_.push_back({folder.node, folder.status, false, part});
      end_ = isLast ? WalkEnd::MissingLast : WalkEnd::MissingOnWay;
      lastName_ = part;
      return true;
    }
    const posix::Result<struct stat> status =
        posix::FileStatus(next.value.get());
    if (!status.ok()) {
      error_ = status.error;
      return false;
    }
    const struct stat entry = status.value;
    lookups_.push_back({folder.node, folder.status, true, part, entry});
    if (S_ISLNK(entry.st_mode)) {
      // The count is for one call of Go(): the 41st link gives ELOOP.
      if (++links > kMostLinks) {
        error_ = ELOOP;
        return false;
      }
      // The link that was looked at, read from its own descriptor.
      const posix::Result<std::string> target =
          posix::ReadLinkAt(next.value.get(), "");
      next.value.Reset();
      if (!target.ok()) {
        error_ = target.error;
        return false;
      }
      // The target goes ahead of what is left: with "d" remaining, a link to "b/c" leaves b, c, d.
      // A relative target continues from folder_, still the link's own folder; an absolute one
      // restarts at "/".
      AppendParts(target.value, parts, /*atFront=*/true);
      if (!target.value.empty() && target.value.front() == '/' && !Start()) {
        return false;
      }
      continue;
    }
    if (!S_ISDIR(entry.st_mode) || (isLast && !intoLast)) {
      // A file with parts still to come counts as missing on the way, since nothing can be looked
      // up in it.
      end_ = isLast ? WalkEnd::Entry : WalkEnd::MissingOnWay;
      lastName_ = part;
      last_ = entry;
      return true;
    }
    folder_ = std::move(next.value);
    nodes_.push_back({folder.node, part});
    folders_.push_back({entry, nodes_.size() - 1});
  }
  return true;
}

bool PathWalker::GoToCurrentFolder() {
  const posix::Result<std::string> named = posix::CurrentFolder();
  if (!named.ok() || named.value.empty() || named.value.front() != '/') {
    error_ = named.ok() ? ENOENT : named.error;
    return false;
  }
  std::deque<std::string> parts;
  // Go() starts from the folder reached, so this relies on the walk standing at "/".
  AppendParts(named.value, parts, false);
  if (!Go(parts, /*intoLast=*/true)) {
    return false;
  }
  const posix::Result<struct stat> current =
      posix::FileStatusAt(AT_FDCWD, ".", 0);
  if (end_ != WalkEnd::Folder || !current.ok() ||
      !SameFile(current.value, here())) {
    error_ = ESTALE;  // the folder moved under the walk
    return false;
  }
  return true;
}

int PathWalker::TakeFolder() {
  posix::Result<Descriptor> readable =
      posix::OpenAt(folder_.get(), ".", O_RDONLY | O_DIRECTORY | O_NOCTTY);
  if (readable.ok()) {
    return readable.value.Release();
  }
  if (readable.error != EACCES) {
    error_ = readable.error;
    return -1;
  }
  // Without read permission the O_PATH descriptor itself is given away, so the walker holds no
  // folder until Start() runs again.
  return folder_.Release();
}

std::string PathWalker::NameOf(size_t node) const {
  std::vector<const std::string*> parts;
  // Stops before the root node, whose part is empty; a root result therefore comes out as "" and
  // is returned as "/".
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

std::string PathWalker::NameIn(size_t node, const std::string& part) const {
  const std::string folder = NameOf(node);
  return folder == "/" ? "/" + part : folder + "/" + part;
}

// Go() calls this with at least two folders held. A folder moved during the walk has another
// parent than the one it was entered from, which gives ESTALE.
bool PathWalker::Up() {
  posix::Result<Descriptor> next =
      posix::OpenAt(folder_.get(), "..", O_PATH | O_DIRECTORY);
  const posix::Result<struct stat> opened = StatusOf(next);
  if (!opened.ok()) {
    error_ = opened.error;
    return false;
  }
  folders_.pop_back();
  if (!SameFile(opened.value, folders_.back().status)) {
    error_ = ESTALE;
    return false;
  }
  folder_ = std::move(next.value);
  return true;
}

}  // namespace vorlix
