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

// How long OpenOwnLockedFile waits for another process's lock by default.
inline constexpr int kLockWaitMilliseconds = 10000;

// Reasons in words for which OpenOwnLockedFile refuses a file.
inline constexpr std::string_view kSymbolicLinkReason = "a symbolic link";
inline constexpr std::string_view kNotRegularFileReason = "not a regular file";
inline constexpr std::string_view kOtherUserReason = "belongs to another user";
inline constexpr std::string_view kManyLinksReason = "has more than one link";
inline constexpr std::string_view kHeldReason = "held by another run";

// What OpenOwnLockedFile made of a name.
struct OwnFileOpen {
  FileHandle handle = kNoFile;  // open for reading and writing, or kNoFile
  bool created = false;         // this call made the file
  bool locked = false;  // false where the file system cannot lock at all
  // Why the file was refused, in words (kSymbolicLinkReason, ...); empty
  // when it was not, or when a system error tells why.
  std::string_view refusal;
};

// Opens `name` for reading and writing without following a symbolic link,
// creating it with mode 0600 when it does not exist, takes an exclusive
// lock on it, waiting at most `waitMilliseconds` for another process that
// holds one, and cuts it to length 0. Only a regular file with one link
// that belongs to the effective user is taken; anything else is left as
// it was. Where the file system cannot lock (ENOLCK, EOPNOTSUPP) the file
// is used without the lock. On failure the handle is kNoFile, LastFileError()
// tells the system's cause or `refusal` the reason, and a file this call
// made is removed again.
// With `cleanupSlot` (a CleanupSlot), a file that this call makes is
// recorded there as it is made, with the stop signals held off between.
OwnFileOpen OpenOwnLockedFile(std::string_view name,
                              int waitMilliseconds = kLockWaitMilliseconds,
                              int cleanupSlot = -1);

// Opens `name` as OpenOwnLockedFile does and returns its handle, or kNoFile.
// The file stays locked against other callers of these routines until its
// handle is closed, so that two runs never share it.
FileHandle CreateLockedEmptyFile(std::string_view name);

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

#endif  // VORLIX_SUPPORT_FILE_OPEN_H_
