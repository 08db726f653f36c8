// Replacing a file whole: the new contents go to a temporary file beside it,
// which is renamed over the old one only when it is complete, so that a
// failure at any point leaves the old file as it was.
#ifndef VORLIX_SUPPORT_REPLACE_FILE_H_
#define VORLIX_SUPPORT_REPLACE_FILE_H_

#include <string>
#include <string_view>

namespace vorlix {

// Returns the name of the temporary file used for `path` by this process:
// "dir/NAME" gives "dir/NAME.<process id>.tmp".
std::string TemporaryNameFor(std::string_view path);

// Makes `contents` the contents of the file `path`, or leaves everything as
// it was. A symbolic link at `path` is followed, so that the file it names
// is replaced and the link stays. Returns whether the file was replaced;
// no temporary file is left either way.
bool ReplaceFile(std::string_view path, std::string_view contents);

}  // namespace vorlix

#endif  // VORLIX_SUPPORT_REPLACE_FILE_H_
