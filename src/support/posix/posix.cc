/*
 * Wraps system calls so that each hands back its errno in its own result, where a later call
 * cannot overwrite it. Names come mostly as views with no NUL promised behind them, so those
 * wrappers run CopyName first and return its error without a system call. The wrappers around
 * open, read, write, fsync, flock and getrandom loop on EINTR. ReadFully and ReadFullyAt share one
 * loop over Read and ReadAt, in which a negative offset stands for the descriptor's own position.
 * No state is kept between calls.
 */
#include "support/posix/posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <climits>
#include <sys/file.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace vorlix::posix {

namespace {

// The most one read or write asks for, which every system takes whatever
// the size of its ssize_t.
constexpr size_t kLargestPiece = size_t{1} << 30;

// Copies `name` into `path` with the NUL the system needs behind it.
// Returns 0, or the error of a name the system could not be given.
int CopyName(std::string_view name, std::string& path) {
  // A C string ends at its first NUL, so "log\0x" would reach the system as "log", the name of
  // another file.
  if (name.find('\0') != std::string_view::npos) {
    return EINVAL;
  }
  // PATH_MAX counts the closing NUL: where it is 4096, the longest name let through has 4095
  // bytes.
  if (name.size() >= PATH_MAX) {
    return ENAMETOOLONG;
  }
  path.assign(name);
  return 0;
}

// Cuts a larger request down instead of refusing it: Read asked for 3 GiB gets at most 1 GiB, and
// the looping callers come back for the rest.
size_t Piece(size_t size) {
  return size < kLargestPiece ? size : kLargestPiece;
}

}  // namespace

Result<Descriptor> Open(std::string_view path, int flags, mode_t mode) {
  // AT_FDCWD resolves a relative path from the current folder; an absolute path ignores the folder
  // argument.
  return OpenAt(AT_FDCWD, path, flags, mode);
}

Result<Descriptor> OpenAt(int folder, std::string_view name, int flags,
                          mode_t mode) {
  Result<Descriptor> opened;
  std::string path;
  opened.error = CopyName(name, path);
  if (opened.error != 0) {
    return opened;
  }
  for (;;) {
    // O_CLOEXEC goes in with the open itself, since setting it afterwards would leave a moment in
    // which another thread's fork and exec could inherit the descriptor.
    const int fd = openat(folder, path.c_str(), flags | O_CLOEXEC, mode);
    if (fd >= 0) {
      opened.value.Reset(fd);
      return opened;
    }
    if (errno != EINTR) {
      opened.error = errno;
      return opened;
    }
  }
}

Result<size_t> Read(int fd, char* buffer, size_t size) {
  for (;;) {
    const ssize_t got = read(fd, buffer, Piece(size));
    if (got >= 0) {
      // A count below `size` is a success too, so callers that need all the bytes use ReadFully.
      return {static_cast<size_t>(got), 0};
    }
    if (errno != EINTR) {
      return {0, errno};
    }
  }
}

Result<size_t> ReadAt(int fd, char* buffer, size_t size, int64_t offset) {
  for (;;) {
    const ssize_t got =
        pread(fd, buffer, Piece(size), static_cast<off_t>(offset));
    if (got >= 0) {
      return {static_cast<size_t>(got), 0};
    }
    if (errno != EINTR) {
      return {0, errno};
    }
  }
}

namespace {

// Reads at `offset`, or at the position where `offset` is negative,
// until `size` bytes are in or the data ends.
Result<size_t> ReadUntilFull(int fd, char* buffer, size_t size,
                             int64_t offset) {
  size_t done = 0;
  while (done < size) {
    // The first `done` bytes of the buffer are filled at each turn. With size 10 and offset 4, a
    // first read of 6 bytes makes the next one ask for 4 bytes at offset 10.
    const Result<size_t> got =
        offset < 0 ? Read(fd, buffer + done, size - done)
                   : ReadAt(fd, buffer + done, size - done,
                            offset + static_cast<int64_t>(done));
    if (!got.ok()) {
      // The count goes back beside the error, so the caller can tell how much of the buffer was
      // filled before the failure.
      return {done, got.error};
    }
    // At the end of the data each further read gives 0, so without this stop a short file would
    // keep the loop turning forever.
    if (got.value == 0) {
      break;
    }
    done += got.value;
  }
  return {done, 0};
}

}  // namespace

Result<size_t> ReadFullyAt(int fd, char* buffer, size_t size,
                           int64_t offset) {
  // Has to be caught here: ReadUntilFull would take a negative offset as a request to read at the
  // position, and would move it.
  if (offset < 0) {
    return {0, EINVAL};
  }
  return ReadUntilFull(fd, buffer, size, offset);
}

Result<size_t> ReadFully(int fd, char* buffer, size_t size) {
  return ReadUntilFull(fd, buffer, size, -1);
}

Status WriteAll(int fd, std::string_view bytes, int64_t offset) {
  size_t done = 0;
  // Empty `bytes` makes no system call and succeeds.
  while (done < bytes.size()) {
    const size_t piece = Piece(bytes.size() - done);
    const ssize_t put =
        offset < 0
            ? write(fd, bytes.data() + done, piece)
            : pwrite(fd, bytes.data() + done, piece,
                     static_cast<off_t>(offset + static_cast<int64_t>(done)));
    // EINTR means that nothing of this piece was taken, so `done` stands and the same piece is
    // offered again.
    if (put < 0 && errno == EINTR) {
      continue;
    }
    // Only the error goes back; what earlier turns wrote stays written.
    if (put < 0) {
      return {errno};
    }
    // A write that takes nothing sets no errno and would repeat without end, so it is reported as
    // a full device.
    if (put == 0) {
      return {ENOSPC};
    }
    done += static_cast<size_t>(put);
  }
  return {};
}

Result<struct stat> FileStatus(int fd) {
  Result<struct stat> status;
  if (fstat(fd, &status.value) != 0) {
    status.error = errno;
  }
  return status;
}

Result<struct stat> FileStatusAt(int folder, std::string_view name,
                                 int flags) {
  Result<struct stat> status;
  std::string path;
  status.error = CopyName(name, path);
  if (status.error == 0 &&
      fstatat(folder, path.c_str(), &status.value, flags) != 0) {
    status.error = errno;
  }
  return status;
}

Status AccessAt(int folder, std::string_view name, int mode, int flags) {
  std::string path;
  Status status{CopyName(name, path)};
  if (status.ok() && faccessat(folder, path.c_str(), mode, flags) != 0) {
    status.error = errno;
  }
  return status;
}

Result<std::string> ReadLinkAt(int folder, std::string_view name) {
  Result<std::string> link;
  std::string path;
  link.error = CopyName(name, path);
  if (link.error != 0) {
    return link;
  }
  // readlinkat adds no NUL and cuts a long target without an error. A result that fills the whole
  // buffer may therefore be a cut one and is refused below; one byte less is known to be complete.
  link.value.resize(PATH_MAX);
  const ssize_t size =
      readlinkat(folder, path.c_str(), link.value.data(), link.value.size());
  if (size < 0) {
    link.error = errno;
    link.value.clear();
  } else if (static_cast<size_t>(size) >= link.value.size()) {
    link.error = ENAMETOOLONG;
    link.value.clear();
  } else {
    link.value.resize(static_cast<size_t>(size));
  }
  return link;
}

Status ForEachName(int folder,
                   const std::function<void(std::string_view)>& visit) {
  // fdopendir takes the descriptor over; a copy keeps `folder` open.
  const int copy = fcntl(folder, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) {
    return {errno};
  }
  DIR* entries = fdopendir(copy);
  if (entries == nullptr) {
    // Saved first because close may change errno.
    const int error = errno;
    close(copy);
    return {error};
  }
  // The copy shares its read position with `folder`, so after an earlier listing it would start at
  // the end and give no names.
  rewinddir(entries);
  int error = 0;
  for (;;) {
    // readdir returns null both at the end and on failure, and only errno tells them apart. It is
    // cleared at each turn because `visit` may have left a value in it.
    errno = 0;
    const dirent* entry = readdir(entries);
    if (entry == nullptr) {
      error = errno;
      break;
    }
    if (std::strcmp(entry->d_name, ".") != 0 &&
        std::strcmp(entry->d_name, "..") != 0) {
      // The view points into the entry's own storage, which the next readdir may overwrite: a
      // visitor that keeps a name must copy it.
      visit(entry->d_name);
    }
  }
  // Closes the copy along with the stream; the caller's descriptor stays open.
  closedir(entries);
  return {error};
}

Status RenameAt(int fromFolder, std::string_view from, int toFolder,
                std::string_view to) {
  std::string fromPath;
  std::string toPath;
  int error = CopyName(from, fromPath);
  if (error == 0) {
    error = CopyName(to, toPath);
  }
  // Runs only when both names could be copied, so a bad second name leaves the first file where it
  // was.
  if (error == 0 &&
      renameat(fromFolder, fromPath.c_str(), toFolder, toPath.c_str()) != 0) {
    error = errno;
  }
  return {error};
}

// With flags 0 this removes files and links; an empty folder needs AT_REMOVEDIR.
Status UnlinkAt(int folder, std::string_view name, int flags) {
  std::string path;
  int error = CopyName(name, path);
  if (error == 0 && unlinkat(folder, path.c_str(), flags) != 0) {
    error = errno;
  }
  return {error};
}

Status UnlinkAtSignalSafe(int folder, const char* name) {
  const int saved = errno;
  // The error is taken before errno is put back, as the restore would wipe it out.
  const int error = unlinkat(folder, name, 0) == 0 ? 0 : errno;
  errno = saved;
  return {error};
}

Status Sync(int fd) {
  for (;;) {
    if (fsync(fd) == 0) {
      return {};
    }
    if (errno != EINTR) {
      return {errno};
    }
  }
}

Result<int64_t> Seek(int fd, int64_t offset, int whence) {
  const off_t at = lseek(fd, static_cast<off_t>(offset), whence);
  if (at < 0) {
    return {-1, errno};
  }
  return {static_cast<int64_t>(at), 0};
}

Status ChangeMode(int fd, mode_t mode) {
  return {fchmod(fd, mode) == 0 ? 0 : errno};
}

Status ChangeOwner(int fd, uid_t owner, gid_t group) {
  return {fchown(fd, owner, group) == 0 ? 0 : errno};
}

Status LockNow(int fd) {
  for (;;) {
    // The lock belongs to the open file, not to the process: a second open of the same file
    // conflicts even within one process, while a duplicated descriptor shares the lock.
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
      return {};
    }
    if (errno != EINTR) {
      return {errno};
    }
  }
}

Result<int> StatusFlags(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0) {
    // The value is 0 on failure, which is also a valid set of flags, so callers must look at the
    // error.
    return {0, errno};
  }
  return {flags, 0};
}

// F_SETFL replaces the settable flags as a whole. To add one, such as O_NONBLOCK, start from what
// StatusFlags returns.
Status SetStatusFlags(int fd, int flags) {
  if (fcntl(fd, F_SETFL, flags) != 0) {
    return {errno};
  }
  return {};
}

Status Close(int fd) {
  // Linux releases the descriptor whatever close returns; a second close
  // after EINTR could close a descriptor another thread has just opened.
  if (close(fd) != 0 && errno != EINTR) {
    return {errno};
  }
  return {};
}

bool IsTerminal(int fd) {
  return isatty(fd) == 1;
}

Result<std::string> CurrentFolder() {
  Result<std::string> folder;
  // Given a null buffer and size 0, glibc's getcwd allocates as much as the name needs; the block
  // is freed below once it is copied.
  char* const name = getcwd(nullptr, 0);
  if (name == nullptr) {
    folder.error = errno;
    return folder;
  }
  folder.value = name;
  std::free(name);
  return folder;
}

Result<size_t> RandomBytes(unsigned char* buffer, size_t size) {
  for (;;) {
    // Flags 0 waits until the kernel's generator is ready. A large request may come back short,
    // and this does not ask again, so the caller must check the count.
    const ssize_t got = getrandom(buffer, Piece(size), 0);
    if (got >= 0) {
      return {static_cast<size_t>(got), 0};
    }
    if (errno != EINTR) {
      return {0, errno};
    }
  }
}

Result<ProcessIds> CurrentIds() {
  Result<ProcessIds> ids;
  ProcessIds& id = ids.value;
  // The group ids are read only if the user ids were, so after an error the arrays may be partly
  // filled.
  if (getresuid(&id.user[0], &id.user[1], &id.user[2]) != 0 ||
      getresgid(&id.group[0], &id.group[1], &id.group[2]) != 0) {
    ids.error = errno;
  }
  return ids;
}

Status SetGroupsOfUser(const std::string& user, gid_t group) {
  return {initgroups(user.c_str(), group) == 0 ? 0 : errno};
}

Status SetOnlyGroup(gid_t group) {
  return {setgroups(1, &group) == 0 ? 0 : errno};
}

Status SetAllGroupIds(gid_t group) {
  return {setresgid(group, group, group) == 0 ? 0 : errno};
}

// A process giving up root calls this after the group calls: with all three user ids changed it
// can neither set its groups nor return to the old id.
Status SetAllUserIds(uid_t user) {
  return {setresuid(user, user, user) == 0 ? 0 : errno};
}

// The view points at text owned by the C library, which a later strerror may overwrite; copy it to
// keep it.
std::string_view ErrorText(int error) {
  return std::strerror(error);
}

}  // namespace vorlix::posix
