// Files by name: opening an existing file, creating an empty one,
// deleting one, and the size of an open file. Each service reports failure
// through its result and LastFileError().
#ifndef VORLIX_REFERENCE_FILE_OPEN_H_
#define VORLIX_REFERENCE_FILE_OPEN_H_

#include <cstdint>
#include <string_view>

#include "reference/file_handles.h"

namespace vorlix {

// Opens an existing file for reading and writing; never creates one.
// Returns its handle, or kNoFile.
FileHandle OpenFile(std::string_view name);

// Opens an existing file for reading only. Returns its handle, or kNoFile.
FileHandle OpenFileForReading(std::string_view name);

// Creates `name` as an empty ordinary file, cutting an existing one to
// length 0, and closes it again.
void CreateEmptyFile(std::string_view name);

// Opens an existing file for reading only, without waiting on a FIFO or a
// device: when `name` is not a regular file (or a link to one) the result
// is kNoFile with `notRegular` set, and nothing is read from it. Returns
// the handle, in blocking mode, or kNoFile.
FileHandle OpenRegularFileForReading(std::string_view name, bool& notRegular);

// Deletes the file `name`.
void DeleteFile(std::string_view name);

// Returns the size of the open file in bytes, or -1; the file position is
// the same after the call as before.
int64_t FileSize(FileHandle handle);

}  // namespace vorlix

#endif  // VORLIX_REFERENCE_FILE_OPEN_H_
