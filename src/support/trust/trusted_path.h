// Paths only trusted users control: a root run walks them from "/" a part at a
// time (O_PATH | O_NOFOLLOW) and uses its descriptors. Folders and links are
// root's or the configuration owner's; one others may write must be sticky.
#ifndef VORLIX_SUPPORT_TRUST_TRUSTED_PATH_H_
#define VORLIX_SUPPORT_TRUST_TRUSTED_PATH_H_

#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <string_view>

namespace vorlix {

enum class PathUse {
  // A file read or replaced: every folder on the way holds its entry fast.
  File,
  // A folder to make a file in: trusted, held fast, maybe sticky and shared.
  Folder,
};

enum class TrustedOwners {
  // Root alone: the files of a run that stays root.
  Root,
  // And the owner of the last entry (the configuration), if there is one.
  RootAndOwner,
};

// The reason for a folder or file that another user can change.
inline constexpr std::string_view kOtherUserWritableReason =
    "writable by another user; give the configuration to the board's account "
    "or make the folder root's";

// An untrusted link's, not followed ("a link of user nobody to a file of ...").
inline constexpr std::string_view kOtherUserLinkReason =
    "a symbolic link of another user";

struct PathTrust {
  // No untrusted user can swap anything on the way, and no error met.
  bool trusted = false;
  // An entry is there, `status` past its links; a missing one none can make.
  bool exists = false;
  struct stat status {};
  // Where trust first fails: the absolute folder or link that `reason` names.
  std::string place;
  std::string reason;
  // errno of a failed walk (ELOOP, EMFILE, ESTALE), else 0; never trusted.
  int error = 0;
};

// Leaves the entry that a walk ends at unopened.
inline constexpr int kOpenNone = -1;

// What OpenTrustedPath is asked to do.
struct TrustedWalk {
  PathUse use = PathUse::File;
  TrustedOwners owners = TrustedOwners::Root;
  // File: an existing regular file's access mode (O_NOFOLLOW, O_CLOEXEC and
  // O_NOCTTY added; no O_CREAT), or kOpenNone.
  int openFlags = kOpenNone;
};

// A trusted walk's descriptors, closed with it unless taken.
struct TrustedOpen {
  PathTrust trust;
  // File: the walked regular file at the end, else -1. Folder: the folder,
  // O_RDONLY | O_DIRECTORY (O_PATH where it may not be read).
  int fd = -1;
  // File: the last entry's folder, opened so, and its name ("f" of "a/f");
  // -1 and "" at "/", "." or "..", a missing earlier part, or for Folder.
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

// Walks `path` by O_PATH alone, links read from their descriptors (at most 40),
// and opens its end from its folder once the whole walk is trusted.
TrustedOpen OpenTrustedPath(std::string_view path, const TrustedWalk& walk);

// Walks `path` for `use` trusting root alone; opens nothing for the caller.
PathTrust CheckRootOnlyPath(std::string_view path, PathUse use);

}  // namespace vorlix

#endif  // VORLIX_SUPPORT_TRUST_TRUSTED_PATH_H_
