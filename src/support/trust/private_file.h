// A run's private files: a folder opened once and nameless files made in it,
// which nothing put in the folder can stand in for and no kill leaves behind.
#ifndef VORLIX_SUPPORT_TRUST_PRIVATE_FILE_H_
#define VORLIX_SUPPORT_TRUST_PRIVATE_FILE_H_

#include <string>
#include <string_view>

namespace vorlix {

// A descriptor, or -1 with the errno and, where that does not say it, words.
struct PrivateOpen {
  int fd = -1;
  int error = 0;
  std::string_view refusal;  // empty, or kForeignFolderLinkReason
};

// The refusal of a folder that is a link neither root nor the user owns.
inline constexpr std::string_view kForeignFolderLinkReason =
    "a symbolic link of another user";

// Opens the folder `path` (O_PATH), following a last-part link only if root's
// or the user's: ENOTDIR for a file, ELOOP and the refusal for another's link.
PrivateOpen OpenFolder(std::string_view path);

// Makes a nameless 0600 read-write file in `folderFd`, else a named one so:
PrivateOpen MakePrivateFile(int folderFd, std::string_view namePrefix);

// Makes `namePrefix`.vorlix-work.<12 random> anew (O_EXCL) and unlinks it.
PrivateOpen MakeNamedPrivateFile(int folderFd, std::string_view namePrefix);

}  // namespace vorlix

#endif  // VORLIX_SUPPORT_TRUST_PRIVATE_FILE_H_
