// The system's edge: the only code of the programs that calls the file
// system and reads errno. Each call is retried when a signal interrupts it
// and returns its value and its error number together; the callers decide
// from those and never look at errno.
#ifndef VORLIX_SUPPORT_POSIX_POSIX_H_
#define VORLIX_SUPPORT_POSIX_POSIX_H_

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/posix/descriptor.h"

namespace vorlix::posix {

// A call's error number: 0 when the call went through.
struct Status {
  int error = 0;
  bool ok() const { return error == 0; }
};

// A call's value, meaningful when `error` is 0.
template <typename T>
struct Result {
  T value{};
  int error = 0;
  bool ok() const { return error == 0; }
};

// Every descriptor is opened with O_CLOEXEC. A name holding a NUL byte or
// longer than the system takes gives ENAMETOOLONG or EINVAL, not a call.
Result<Descriptor> Open(std::string_view path, int flags, mode_t mode = 0);
Result<Descriptor> OpenAt(int folder, std::string_view name, int flags,
                          mode_t mode = 0);

// One read of up to `size` bytes: the bytes read, 0 at the end.
Result<size_t> Read(int fd, char* buffer, size_t size);
// One read at `offset`, which the descriptor's position does not follow.
Result<size_t> ReadAt(int fd, char* buffer, size_t size, int64_t offset);
// Reads at `offset` until `size` bytes are in or the file ends: the bytes
// read, fewer than `size` only at the end.
Result<size_t> ReadFullyAt(int fd, char* buffer, size_t size, int64_t offset);

// Writes all of `bytes`, at the descriptor's position or, when `offset` is
// not negative, at `offset`. A write that takes nothing is ENOSPC.
Status WriteAll(int fd, std::string_view bytes, int64_t offset = -1);

Result<struct stat> FileStatus(int fd);
// `flags` as fstatat takes them (AT_SYMLINK_NOFOLLOW, AT_EMPTY_PATH).
Result<struct stat> FileStatusAt(int folder, std::string_view name,
                                 int flags);
// Where a link points, read relative to `folder`.
Result<std::string> ReadLinkAt(int folder, std::string_view name);
// The names of the folder open at `folder`, without "." and "..", in the
// order the system gives them. The descriptor's position is used up.
Result<std::vector<std::string>> ListFolder(int folder);

Status RenameAt(int fromFolder, std::string_view from, int toFolder,
                std::string_view to);
Status UnlinkAt(int folder, std::string_view name, int flags = 0);
// Whether this process may use `name` in `folder` in the ways of `mode`
// (R_OK, W_OK, X_OK, F_OK); `flags` as faccessat takes them (AT_EACCESS).
Status AccessAt(int folder, std::string_view name, int mode, int flags = 0);
// Gives the nameless file `fd` (O_TMPFILE) the name `name` in `folder`.
Status LinkNameless(int fd, int folder, std::string_view name);
Status Sync(int fd);
Result<int64_t> Seek(int fd, int64_t offset, int whence);
Status Truncate(int fd, int64_t size);
// The descriptor's status flags (F_GETFL) and setting them (F_SETFL).
Result<int> StatusFlags(int fd);
Status SetStatusFlags(int fd, int flags);
// Closes `fd`, reporting the error a close gives (a write that the system
// kept back and could not make); EINTR counts as closed.
Status Close(int fd);
// Closes `file` as Close does.
Status Close(Descriptor& file);
bool IsTerminal(int fd);

// The system's words for an error number.
std::string_view ErrorText(int error);

}  // namespace vorlix::posix

#endif  // VORLIX_SUPPORT_POSIX_POSIX_H_
