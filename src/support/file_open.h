// Files by name: opening an existing file, creating an empty one, with or
// without a lock against other runs, deleting one, and the size of an open
// file. Each service reports failure through its result and
// LastFileError().
#ifndef VORLIX_SUPPORT_FILE_OPEN_H_
#define VORLIX_SUPPORT_FILE_OPEN_H_

#include <cstdint>
#include <string_view>

#include "support/file_handles.h"

namespace vorlix {

// Opens an existing file for reading and writing; never creates one.
// Returns its handle, or kNoFile.
FileHandle OpenFile(std::string_view name);

// Opens an existing file for reading only. Returns its handle, or kNoFile.
FileHandle OpenFileForReading(std::string_view name);

// Creates `name` as an empty ordinary file, cutting an existing one to
// length 0, and closes it again.
void CreateEmptyFile(std::string_view name);

// Opens `name` for reading and writing, creating it as an ordinary file
// when it does not exist, waits until no other process holds it, and cuts
// it to length 0. The file stays locked against other callers of this
// routine until its handle is closed, so that two runs never share it.
// Returns its handle, or kNoFile.
FileHandle CreateLockedEmptyFile(std::string_view name);

// Deletes the file `name`.
void DeleteFile(std::string_view name);

// Returns the size of the open file in bytes, or -1; the file position is
// the same after the call as before.
int64_t FileSize(FileHandle handle);

}  // namespace vorlix

#endif  // VORLIX_SUPPORT_FILE_OPEN_H_
