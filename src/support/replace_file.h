// Replacing a file whole: the new contents go to a temporary file beside it,
// which is renamed over the old one only when it is complete, so that a
// failure at any point leaves the old file as it was. A path that names
// something other than a regular file (a device, a FIFO) is written
// directly instead.
#ifndef VORLIX_SUPPORT_REPLACE_FILE_H_
#define VORLIX_SUPPORT_REPLACE_FILE_H_

#include <string>
#include <string_view>

#include "support/posix/descriptor.h"

namespace vorlix {

// The reason given for a symbolic link that is not followed.
inline constexpr std::string_view kUnfollowedLinkReason =
    "a symbolic link of another user in a sticky world-writable directory";

// The length of the random part of a temporary file's name.
inline constexpr size_t kRandomNameLength = 12;

// How old an unlocked temporary file of the same file must be before a
// replacement removes it as left by a stopped process.
inline constexpr int kStaleSeconds = 60;

// Where a replacement goes: the folder that holds the file to replace,
// past the symbolic links of its path, opened once, and the file's name in
// that folder. Every later step works relative to the folder's descriptor,
// so that a name swapped on the way to it afterwards changes nothing.
struct ReplaceTarget {
  // The folder, open for reading (so that it can be synced) where it may
  // be read, otherwise only as a place (O_PATH); not valid after a failure.
  Descriptor folder;
  bool syncable = false;  // `folder` is open for reading
  // The path names a device or a FIFO (past all its links), written in
  // place through `name`, which is then not followed further.
  bool direct = false;
  std::string name;       // the file's name in `folder`: one part
  std::string path;       // the file as a path, past its links, for messages
  int error = 0;          // the system's error number of a failure
  std::string_view refusal;  // the reason in words of a refusal, or empty
};

// Opens the folder of `path` and follows the symbolic links at the file's
// name, each from the folder that holds it and by the rule for links in
// sticky world-writable directories, to the file that they name in the end
// (which need not exist). A path that leads to a device or a FIFO is taken
// as it is, to be written in place, and one that leads to a folder fails
// with EISDIR. Returns the target; `folder` is not valid, with `error` or
// `refusal` set, when it cannot be reached.
ReplaceTarget OpenReplaceTarget(std::string_view path);

// A replacement under way.
struct Replacement {
  int fd = -1;            // the temporary file, or the file itself if direct
  int folderFd = -1;      // the target's folder, which the caller holds open
  bool syncable = false;  // the folder can be synced after the rename
  std::string name;       // the target's name in the folder
  std::string target;     // the file replaced, past any symbolic link
  std::string temporary;  // the temporary file's name in the folder; empty
                          // when direct
  bool direct = false;    // the target is written in place
  int error = 0;          // the system's error number of a failure
  std::string_view refusal;  // the reason in words of a refusal, or empty
};

// Returns the name of a temporary file for the file `path` with the random
// part `random`: "dir/NAME" gives "dir/.NAME.<random>.tmp", with NAME cut
// short so that the name fits `nameLimit` bytes.
std::string TemporaryNameFor(std::string_view path, std::string_view random,
                             size_t nameLimit);

// Starts replacing the file of `target`, which stays open until the
// replacement is committed or abandoned: writes a device or a FIFO in
// place, removes the stale temporary files of the same target, and makes a
// new temporary file in the target's folder, locked, that the cleanup
// registry knows. Returns false, with `error` or `refusal` set (those of
// `target` when it could not be reached), when the file cannot be
// replaced; nothing is left behind then.
bool BeginReplacement(const ReplaceTarget& target, Replacement& replacement);

// Appends `bytes` to the replacement. Returns false, with `error` set, when
// they could not be written.
bool WriteReplacement(Replacement& replacement, std::string_view bytes);

// Completes the replacement: gives the temporary file the permission bits,
// owner and group of the file it replaces (0666 less the umask for a new
// one), syncs it, renames it over the target within the folder, and syncs
// the folder, so that a power cut leaves either the old file or the new
// one. Returns whether the file was replaced; on failure the old file
// stays and the temporary file is gone.
bool CommitReplacement(Replacement& replacement);

// Gives a replacement up, removing its temporary file.
void AbandonReplacement(Replacement& replacement);

}  // namespace vorlix

#endif  // VORLIX_SUPPORT_REPLACE_FILE_H_
