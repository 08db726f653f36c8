// Handles and failure codes of the file services: a file is reached
// through a system file handle, and every service leaves the code of its
// outcome for LastFileError() to tell.
#ifndef VORLIX_REFERENCE_FILE_HANDLES_H_
#define VORLIX_REFERENCE_FILE_HANDLES_H_

#include <cstdint>

namespace vorlix {

// A system file handle; kNoFile stands for no file.
using FileHandle = int16_t;
inline constexpr FileHandle kNoFile = -1;

// Codes of LastFileError().
inline constexpr int16_t kFileOk = 0;
inline constexpr int16_t kFileBadName = 64;         // empty or too long
inline constexpr int16_t kFileNotFound = 53;
inline constexpr int16_t kFilePathNotFound = 76;    // a directory is missing
inline constexpr int16_t kFileTooManyOpen = 78;
inline constexpr int16_t kFileAccessDenied = 75;
inline constexpr int16_t kFileBadHandle = 52;
inline constexpr int16_t kFileReadOnly = 87;        // CreateEmptyFile only
inline constexpr int16_t kFileNoAttributes = 67;    // CreateEmptyFile only
inline constexpr int16_t kFileBadLength = 83;       // also: line too long
inline constexpr int16_t kFileEnd = 62;             // end before record/line
inline constexpr int16_t kFileDiskFull = 61;        // fewer bytes written
inline constexpr int16_t kFileWriteProtected = 70;  // read-only file system
inline constexpr int16_t kFileDeviceError = 57;     // I/O error
inline constexpr int16_t kFileOtherError = 127;

// Returns the code of the last failed service, 0 after a success. Every
// service but FileExists and CountPattern clears it when it starts.
int16_t LastFileError();

// Returns the system's error number behind the last failed service, as
// errno gave it to the call that failed (EACCES, ENOSPC, ...), or one that
// says the same where the service refused before any call (EINVAL for a
// bad name, ENOSPC for a short write). 0 after a success, and when the
// service only ran out of data. Cleared with the code.
int LastSystemError();

// Closes `handle`. Handles 0, 1 and 2 are never closed (code 52), nor are
// unknown ones, kNoFile included.
void CloseFile(FileHandle handle);

}  // namespace vorlix

#endif  // VORLIX_REFERENCE_FILE_HANDLES_H_
