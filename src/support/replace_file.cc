#include "support/replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

namespace vorlix {
namespace {

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) {
      continue;
    }
    if (written <= 0) {
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

// Creates the file `name`, which must not exist yet; returns its descriptor
// or -1.
int CreateNew(const std::string& name) {
  int fd;
  do {
    fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Returns the file that `path` names, through a symbolic link if it is one.
std::string ResolveTarget(const std::string& path) {
  struct stat info;
  if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
    return path;
  }
  char resolved[PATH_MAX];
  if (realpath(path.c_str(), resolved) == nullptr) {
    return path;  // a dangling link: replacing the link is all that can be done
  }
  return resolved;
}

}  // namespace

std::string TemporaryNameFor(std::string_view path) {
  std::string name(path);
  name.append(".");
  name.append(std::to_string(getpid()));
  name.append(".tmp");
  return name;
}

bool ReplaceFile(std::string_view path, std::string_view contents) {
  if (path.empty() || path.find('\0') != std::string_view::npos) {
    return false;
  }
  const std::string target = ResolveTarget(std::string(path));
  const std::string temporary = TemporaryNameFor(target);
  int fd = CreateNew(temporary);
  if (fd < 0 && errno == EEXIST && unlink(temporary.c_str()) == 0) {
    // Left by an earlier process that had the same id and did not finish.
    fd = CreateNew(temporary);
  }
  if (fd < 0) {
    return false;  // not created, so nothing to remove
  }
  bool complete = WriteAll(fd, contents) && fsync(fd) == 0;
  complete = close(fd) == 0 && complete;
  if (complete && std::rename(temporary.c_str(), target.c_str()) == 0) {
    return true;
  }
  unlink(temporary.c_str());
  return false;
}

}  // namespace vorlix
