#include "scan/log_files.h"

#include <glob.h>
#include <sys/stat.h>

namespace vorlix {

bool HoldsWildcard(std::string_view path) {
  return path.find_first_of("*?[") != std::string_view::npos;
}

LogFileList ExpandLogPath(const std::string& path) {
  LogFileList list;
  struct stat info;
  // A name that exists is never a pattern: "logs/*" may be a file's name.
  const bool exists = lstat(path.c_str(), &info) == 0;
  if (exists || !HoldsWildcard(path)) {
    list.files.push_back(path);
    list.standardInput = !exists && path == kStandardInputName;
    return list;
  }
  list.pattern = true;
  glob_t matches{};
  // No GLOB_BRACE or GLOB_TILDE; GLOB_ERR is left out so that a folder
  // that cannot be read takes none of its files, as for a shell.
  if (glob(path.c_str(), 0, nullptr, &matches) == 0) {
    for (size_t k = 0; k < matches.gl_pathc; ++k) {
      std::string match = matches.gl_pathv[k];
      if (stat(match.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
        list.files.push_back(std::move(match));
      } else {
        list.skipped.push_back(std::move(match));
      }
    }
  }
  globfree(&matches);
  return list;
}

}  // namespace vorlix
