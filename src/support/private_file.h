// Private files of a run: a folder opened once, and files made relative to
// it that have no name, so that nothing another user puts in the folder
// can stand in their way, and nothing of them is left when the run is
// killed. Each routine returns the descriptor and the errno of its failure.
#ifndef VORLIX_SUPPORT_PRIVATE_FILE_H_
#define VORLIX_SUPPORT_PRIVATE_FILE_H_

#include <string>
#include <string_view>

namespace vorlix {

// A descriptor, or -1 with the reason: the system's error number, and in
// words where no error number says it.
struct PrivateOpen {
  int fd = -1;
  int error = 0;
  std::string_view refusal;  // empty, or kForeignFolderLinkReason
};

// The refusal of a folder whose last part is a symbolic link that neither
// root nor the effective user owns.
inline constexpr std::string_view kForeignFolderLinkReason =
    "a symbolic link of another user";

// Opens the folder `path` for making files in it (O_PATH, close-on-exec).
// The folders above it are reached as the kernel reaches them; its last
// part is opened without following a symbolic link, unless the link
// belongs to root or to the effective user, who could have made its target
// the folder themselves. Returns the descriptor, or -1 with the error
// (ENOTDIR for a file, ELOOP with kForeignFolderLinkReason for another
// user's link).
PrivateOpen OpenFolder(std::string_view path);

// Makes a file with no name in the folder `folderFd`, mode 0600, open for
// reading and writing, which vanishes when it is closed. Where the file
// system cannot make a file without a name (EOPNOTSUPP, EISDIR, EINVAL),
// MakeNamedPrivateFile makes it instead. Returns the descriptor, or -1 with
// the error.
PrivateOpen MakePrivateFile(int folderFd, std::string_view namePrefix);

// Makes a file as MakePrivateFile does where the file system has no files
// without a name: `namePrefix` followed by ".vorlix-work." and 12 random
// letters and digits, made anew (O_CREAT | O_EXCL | O_NOFOLLOW, mode 0600)
// so that it can never be another's file, and its name removed again at
// once, with the stop signals held off between, so that no stop and no
// path of the run leaves the name behind. A name that is taken is never
// touched; another is drawn. Returns the descriptor, or -1 with the error.
PrivateOpen MakeNamedPrivateFile(int folderFd, std::string_view namePrefix);

}  // namespace vorlix

#endif  // VORLIX_SUPPORT_PRIVATE_FILE_H_
