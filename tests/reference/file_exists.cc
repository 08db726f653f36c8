/*
 * Asks the file system whether a regular file exists. Both public functions pass the name through
 * CopyName first, and a refused name counts as no file. FileExists looks up a name directly when
 * its last part has no wildcard; otherwise it reads the folder until an entry both matches and is
 * a regular file.
 */
#include "reference/file_exists.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <string>

#include "reference/file_errors.h"
#include "support/trust/path_name.h"

namespace vorlix {

namespace {

// Whether `name` matches `pattern`, in which "*" stands for any run of bytes
// and "?" for any one byte: "*.log" matches ".log" and "a.log".
bool MatchesPattern(std::string_view pattern, std::string_view name) {
  size_t p = 0;
  size_t n = 0;
  size_t starAt = std::string_view::npos;  // the last "*" seen in pattern
  size_t starName = 0;                     // where that "*" began in name
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starAt = p++;
      starName = n;
    } else if (p < pattern.size() &&
               (pattern[p] == '?' || pattern[p] == name[n])) {
      ++p;
      ++n;
    } else if (starAt != std::string_view::npos) {
      // The last "*" takes one more byte and the rest is retried: with "*.log" and "a.log", "."
      // fails on "a", so n becomes 1.
      p = starAt + 1;
      n = ++starName;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') {
    ++p;
  }
  return p == pattern.size();
}

bool IsRegularFile(int dirFd, const char* path) {
  // Flag 0 makes fstatat follow symbolic links, so the target's type decides.
  struct stat status;
  return fstatat(dirFd, path, &status, 0) == 0 && S_ISREG(status.st_mode);
}

}  // namespace

bool IsRegularFileNamed(std::string_view name) {
  std::string path;
  return CopyName(name, path) && IsRegularFile(AT_FDCWD, path.c_str());
}

int16_t FileExists(std::string_view name) {
  std::string path;
  if (!CopyName(name, path)) {
    return 0;
  }
  const std::string_view last = LastPartOfName(name);
  if (last.find_first_of("*?") == std::string_view::npos) {
    return IsRegularFile(AT_FDCWD, path.c_str()) ? -1 : 0;
  }
  const std::string directory = FolderOfName(name);
  const int dirFd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) {
    return 0;
  }
  DIR* entries = fdopendir(dirFd);
  if (entries == nullptr) {
    // A failed fdopendir leaves the descriptor with the caller.
    close(dirFd);
    return 0;
  }
  int16_t found = 0;
  while (const dirent* entry = readdir(entries)) {
    if (MatchesPattern(last, entry->d_name) &&
        IsRegularFile(dirFd, entry->d_name)) {
      found = -1;
      break;
    }
  }
  // This closes dirFd too, which the stream has owned since fdopendir.
  closedir(entries);
  return found;
}

}  // namespace vorlix
