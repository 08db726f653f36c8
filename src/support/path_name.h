// A file's path split at its last "/": the folder it lies in and the name
// it has there. The one place where a path is cut so.
#ifndef VORLIX_SUPPORT_PATH_NAME_H_
#define VORLIX_SUPPORT_PATH_NAME_H_

#include <string>
#include <string_view>

namespace vorlix {

// Returns the folder that a file named `name` lies in, as a path: the text
// before its last "/" ("work/TMPHOT" gives "work", "/x" gives "/"), or "."
// when it has none ("D:TMPHOT").
std::string FolderOfName(std::string_view name);

// Returns the text behind the last "/" of `name` ("work/TMPHOT" gives
// "TMPHOT", "work/" the empty text), or all of it when it has none.
std::string_view LastPartOfName(std::string_view name);

}  // namespace vorlix

#endif  // VORLIX_SUPPORT_PATH_NAME_H_
