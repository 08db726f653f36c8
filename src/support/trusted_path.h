// Paths that only trusted users control. A run as root walks each path
// from "/" (a relative one after the current folder's own chain) a part at
// a time with openat(O_PATH | O_NOFOLLOW) and fstat(), then uses only the
// descriptors it opened. Every folder and followed link must be a trusted
// user's: root, and for the configuration also its file's owner. A folder
// its group or others may write holds fast only a trusted user's entry,
// and only when sticky: root's /tmp/board/ is trusted, another user's file
// in /tmp is not.
#ifndef VORLIX_SUPPORT_TRUSTED_PATH_H_
#define VORLIX_SUPPORT_TRUSTED_PATH_H_

#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <string_view>

namespace vorlix {

// How a run uses the path that a walk looks at.
enum class PathUse {
  // A file that the run reads or replaces: each folder on the way, and
  // the folder that holds the file, must hold its entry fast.
  File,
  // A folder that the run makes its own file in: a trusted user's, held
  // fast, and may be sticky and writable by others, who cannot touch it.
  Folder,
};

// The users whose folders and links a walk trusts.
enum class TrustedOwners {
  // Root alone: the files of a run that stays root.
  Root,
  // Root and the owner of the path's last entry, known once the walk is
  // over (the configuration, whose owner the run acts as); root alone
  // where the path leads to no entry.
  RootAndOwner,
};

// The reason given for a folder or file that another user can change.
inline constexpr std::string_view kOtherUserWritableReason =
    "writable by another user; give the configuration to the board's account "
    "or make the folder root's";

// The reason for an untrusted link on the way, which is not followed; a
// RootAndOwner walk that reached a file names both users instead ("a link
// of user nobody to a file of user alice").
inline constexpr std::string_view kOtherUserLinkReason =
    "a symbolic link of another user";

// What a walk found.
struct PathTrust {
  // No untrusted user can swap anything on the way, and no error met.
  bool trusted = false;
  // The path leads to an entry, whose status (past its links) is `status`;
  // false where a part of it is missing, which no other user can then make.
  bool exists = false;
  struct stat status {};
  // Where trust fails: the absolute path of the folder that another user
  // can write, or of the link that is not trusted; `reason` says which.
  // With root alone trusted, the first on the way is named; where the
  // owner counts, an untrusted link comes before any folder.
  std::string place;
  std::string reason;
  // The system's error number when the path could not be looked at (ELOOP,
  // EMFILE, ESTALE for a name swapped under the walk, a current folder
  // with no name); 0 otherwise. A walk with an error is never trusted.
  int error = 0;
};

// Leaves the entry that a walk ends at unopened.
inline constexpr int kOpenNone = -1;

// What OpenTrustedPath is asked to do.
struct TrustedWalk {
  PathUse use = PathUse::File;
  TrustedOwners owners = TrustedOwners::Root;
  // For PathUse::File: the access mode that an existing regular file at
  // the end is opened with (O_RDONLY, O_WRONLY or O_RDWR; O_NOFOLLOW,
  // O_CLOEXEC and O_NOCTTY are added, O_CREAT is not taken), or kOpenNone.
  int openFlags = kOpenNone;
};

// The descriptors that a walk opened, which it closes when it goes away
// unless they were taken. Only a trusted walk leaves descriptors.
struct TrustedOpen {
  PathTrust trust;
  // PathUse::File: the regular file at the end, opened with `openFlags`
  // relative to `folderFd` and checked to be the entry that was walked;
  // -1 for a missing entry, one that is no regular file (`trust.status`
  // tells which) or kOpenNone. PathUse::Folder: the folder at the end,
  // opened O_RDONLY | O_DIRECTORY (O_PATH where it may not be read).
  int fd = -1;
  // PathUse::File: the folder that holds the last entry, opened O_RDONLY
  // | O_DIRECTORY (O_PATH where it may not be read), and the entry's name
  // in it, whether the entry exists or not: "f" for "a/f", the target's
  // last part for a link. -1 and "" where the path ends at "/", "." or
  // ".." or a part before the last is missing. PathUse::Folder: -1, "".
  int folderFd = -1;
  std::string name;

  TrustedOpen() = default;
  TrustedOpen(TrustedOpen&& other) noexcept;
  TrustedOpen& operator=(TrustedOpen&& other) noexcept;
  TrustedOpen(const TrustedOpen&) = delete;
  TrustedOpen& operator=(const TrustedOpen&) = delete;
  ~TrustedOpen();
  // Return the descriptor and leave -1 in its place: the caller closes it.
  int TakeFd();
  int TakeFolderFd();
};

// Walks `path` as `walk` asks and opens what it ends at, from the folder
// that holds it, once the whole walk is known to be trusted. Nothing is
// opened but with O_PATH before that, and nothing is read or followed by
// name: links are read from their own descriptors and walked by the same
// rule (an absolute target from "/", a relative one from the link's
// folder), at most 40 of them.
TrustedOpen OpenTrustedPath(std::string_view path, const TrustedWalk& walk);

// Walks `path` for its use `use` with root as the only trusted user and
// tells whether it is safe from other users, opening nothing for the
// caller.
PathTrust CheckRootOnlyPath(std::string_view path, PathUse use);

}  // namespace vorlix

#endif  // VORLIX_SUPPORT_TRUSTED_PATH_H_
