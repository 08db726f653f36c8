/*
 * Both cuts search for the last slash; a slash at index 0 is kept as the folder, which would
 * otherwise be empty.
 */
#include "support/trust/path_name.h"

namespace vorlix {

std::string FolderOfName(std::string_view name) {
  const size_t slash = name.rfind('/');
  if (slash == std::string_view::npos) {
    return ".";
  }
  return slash == 0 ? "/" : std::string(name.substr(0, slash));
}

std::string_view LastPartOfName(std::string_view name) {
  const size_t slash = name.rfind('/');
  return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

}  // namespace vorlix
