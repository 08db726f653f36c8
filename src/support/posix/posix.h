// The system's edge, the only code that calls the file system and reads errno:
// each call is retried on EINTR and returns its value and error together.
#ifndef VORLIX_SUPPORT_POSIX_POSIX_H_
#define VORLIX_SUPPORT_POSIX_POSIX_H_

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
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
// Reads at `offset`, or at the position (ReadFully), until `size` bytes
// are in: fewer only at the end of the data.
Result<size_t> ReadFullyAt(int fd, char* buffer, size_t size, int64_t offset);
Result<size_t> ReadFully(int fd, char* buffer, size_t size);

// Writes all of `bytes` at the position or `offset` >= 0; none taken: ENOSPC.
Status WriteAll(int fd, std::string_view bytes, int64_t offset = -1);

Result<struct stat> FileStatus(int fd);
// `flags` as fstatat takes them (AT_SYMLINK_NOFOLLOW, AT_EMPTY_PATH).
Result<struct stat> FileStatusAt(int folder, std::string_view name,
                                 int flags);
// Whether `name` in `folder` allows `mode` (R_OK, W_OK, X_OK), `flags` as
// faccessat takes them (AT_EACCESS for the effective ids).
Status AccessAt(int folder, std::string_view name, int mode, int flags = 0);
// Where a link points, read relative to `folder`.
Result<std::string> ReadLinkAt(int folder, std::string_view name);
// Calls `visit` with each name of the folder open at `folder`, without
// "." and "..", in the order the system gives them, keeping none.
Status ForEachName(int folder,
                   const std::function<void(std::string_view)>& visit);

Status RenameAt(int fromFolder, std::string_view from, int toFolder,
                std::string_view to);
Status UnlinkAt(int folder, std::string_view name, int flags = 0);
// UnlinkAt of the NUL-ended `name` that allocates nothing, for a signal
// handler; it keeps errno as it found it.
Status UnlinkAtSignalSafe(int folder, const char* name);
Status Sync(int fd);
Result<int64_t> Seek(int fd, int64_t offset, int whence);
// fchmod and fchown (-1 keeps the owner or the group) of the open `fd`.
Status ChangeMode(int fd, mode_t mode);
Status ChangeOwner(int fd, uid_t owner, gid_t group);
// Takes the exclusive lock of `fd` (flock) without waiting: EWOULDBLOCK
// while another descriptor holds it.
Status LockNow(int fd);
// The descriptor's status flags (F_GETFL) and setting them (F_SETFL).
Result<int> StatusFlags(int fd);
Status SetStatusFlags(int fd, int flags);
// Closes `fd` with a close's error (a deferred write's); EINTR means closed.
Status Close(int fd);
bool IsTerminal(int fd);
// The current folder as the kernel names it (getcwd).
Result<std::string> CurrentFolder();
// Up to `size` of the kernel's random bytes (getrandom): the bytes given.
Result<size_t> RandomBytes(unsigned char* buffer, size_t size);

// The user and group ids of the process: real, effective and saved.
struct ProcessIds {
  uid_t user[3];
  gid_t group[3];
};
Result<ProcessIds> CurrentIds();
// The supplementary groups: those of `user` in the group database with
// `group` (initgroups), or `group` alone.
Status SetGroupsOfUser(const std::string& user, gid_t group);
Status SetOnlyGroup(gid_t group);
// Sets the real, effective and saved group ids, or user ids, to one id.
Status SetAllGroupIds(gid_t group);
Status SetAllUserIds(uid_t user);

// The system's words for an error number.
std::string_view ErrorText(int error);

}  // namespace vorlix::posix

#endif  // VORLIX_SUPPORT_POSIX_POSIX_H_
