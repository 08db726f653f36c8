// What the files of the file services share and their callers do not see:
// the code behind LastFileError(), the one table that turns errno into
// codes, and the two steps at the system's edge that most services take.
// Only the file services and the other file code of support include this
// header; callers include file_services.h.
#ifndef VORLIX_REFERENCE_FILE_ERRORS_H_
#define VORLIX_REFERENCE_FILE_ERRORS_H_

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vorlix {

// Sets the code of LastFileError() to kFileOk, as a service does when it
// starts.
void ClearFileError();

// Sets the code of LastFileError() to `code`, and LastSystemError() to the
// errno of the CodeForErrno that gave it, or to one that `code` stands for.
void SetFileError(int16_t code);

// Returns the code for the system's error `err`, which the SetFileError
// that takes the code keeps for LastSystemError(). `path` is the name that the
// failed call was given, empty for a call on a handle. When `creating`, a
// refusal of access is refined by the file's attributes.
int16_t CodeForErrno(int err, std::string_view path = {},
                     bool creating = false);

// Copies `name` into `path` with the NUL that the system needs behind it.
// Returns false, for code 64, on the empty name, one that does not fit
// PATH_MAX with its NUL, and one that holds a NUL byte of its own.
bool CopyName(std::string_view name, std::string& path);

// Returns what one read() of up to `size` bytes gives, repeated only when a
// signal interrupted it: the bytes read, 0 at the end, or -1 with errno set.
ssize_t ReadOnce(int fd, char* buffer, size_t size);

// Returns what one open() of `path` with `flags` and O_CLOEXEC gives,
// repeated only when a signal interrupted it: the descriptor, or -1 with
// errno set. A file it creates gets `mode` less the umask.
int OpenRetrying(const std::string& path, int flags, mode_t mode);

}  // namespace vorlix

#endif  // VORLIX_REFERENCE_FILE_ERRORS_H_
