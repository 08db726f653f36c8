// Whether a regular file exists: by its name taken literally, as the
// configuration's path on the command line is, or (FileExists) by a
// pattern in the manner of a directory search: "logs/*.log" asks for any
// file ending in ".log".
#ifndef VORLIX_REFERENCE_FILE_EXISTS_H_
#define VORLIX_REFERENCE_FILE_EXISTS_H_

#include <cstdint>
#include <string_view>

namespace vorlix {

// Returns -1 when a regular file matches `name`, 0 otherwise. "*" and "?"
// in the last component match like a directory search; directories never
// count, hidden dot-files do. Leaves LastFileError() as it is.
int16_t FileExists(std::string_view name);

// Returns whether `name`, taken literally ("*" and "?" are bytes of the
// name like any other), names a regular file, symbolic links followed. A
// name that the system cannot take (empty, too long, a NUL byte) names
// none. Leaves LastFileError() as it is.
bool IsRegularFileNamed(std::string_view name);

}  // namespace vorlix

#endif  // VORLIX_REFERENCE_FILE_EXISTS_H_
