// A path cut at its last "/" into folder and name: the one place that cuts so.
#ifndef VORLIX_SUPPORT_TRUST_PATH_NAME_H_
#define VORLIX_SUPPORT_TRUST_PATH_NAME_H_

#include <string>
#include <string_view>

namespace vorlix {

// Returns the text before the last "/" ("work/TMPHOT": "work", "/x": "/"), or
// "." when there is none ("D:TMPHOT").
std::string FolderOfName(std::string_view name);

// Returns the text behind the last "/" ("work/" gives ""), or all of `name`.
std::string_view LastPartOfName(std::string_view name);

}  // namespace vorlix

#endif  // VORLIX_SUPPORT_TRUST_PATH_NAME_H_
