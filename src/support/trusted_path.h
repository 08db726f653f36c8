// Paths that only root controls. A run that stays root opens its files by
// path, which is safe only where no other user can swap a name on the way:
// every folder from "/" down, the current folder's own chain included for
// a relative path, must be one that no other user can write, so that what
// the path names now it names until the run ends. A sticky folder that
// others can write (/tmp) holds fast only an entry of root's, which no
// other user can rename or remove: /tmp/board/ of root's is trusted, a file
// that another user put in /tmp is not.
#ifndef VORLIX_SUPPORT_TRUSTED_PATH_H_
#define VORLIX_SUPPORT_TRUSTED_PATH_H_

#include <sys/stat.h>

#include <string>
#include <string_view>

namespace vorlix {

// How a run uses the path that CheckRootOnlyPath looks at.
enum class PathUse {
  // A file that the run reads or replaces: each folder on the way, and
  // the folder that holds the file, must hold its entry fast.
  File,
  // A folder that the run makes a file of its own in: the folder must be
  // root's and held fast; it may be sticky and writable by others, since
  // no other user can touch the file that root makes there.
  Folder,
};

// The reason given for a folder or file that another user can change.
inline constexpr std::string_view kOtherUserWritableReason =
    "writable by another user; give the configuration to the board's account "
    "or make the folder root's";

// The reason given for a symbolic link on the way that is not root's: it is
// not followed.
inline constexpr std::string_view kOtherUserLinkReason =
    "a symbolic link of another user";

// What CheckRootOnlyPath found.
struct PathTrust {
  // Nothing on the way can be swapped by another user.
  bool trusted = false;
  // The path leads to an entry, whose status (past its links) is `status`;
  // false where a part of it is missing, which no other user can then make.
  bool exists = false;
  struct stat status {};
  // Where trust fails: the absolute path of the folder that another user
  // can write, or of the link that is not root's; `reason` says which.
  std::string place;
  std::string_view reason;
  // The system's error number when the path could not be looked at (ELOOP,
  // EMFILE, a current folder with no name); 0 otherwise.
  int error = 0;
};

// Walks `path` from "/" (a relative one from the current folder, whose own
// chain is walked first) a part at a time with openat() and O_NOFOLLOW,
// looking at every folder with fstat(), and tells whether its use `use` is
// safe from other users. A symbolic link on the way is followed only when
// it is root's, and its target is walked by the same rule.
PathTrust CheckRootOnlyPath(std::string_view path, PathUse use);

}  // namespace vorlix

#endif  // VORLIX_SUPPORT_TRUSTED_PATH_H_
