// Replacing a file whole via a temporary beside it, renamed over it when whole
// (a failure keeps the old); a device or FIFO is written in place.
#ifndef VORLIX_SUPPORT_TRUST_REPLACE_FILE_H_
#define VORLIX_SUPPORT_TRUST_REPLACE_FILE_H_

#include <string>
#include <string_view>

#include "support/posix/descriptor.h"

namespace vorlix {

// The refusal of a symbolic link that is not followed.
inline constexpr std::string_view kUnfollowedLinkReason =
    "a symbolic link of another user in a sticky world-writable directory";

inline constexpr size_t kRandomNameLength = 12;

// How old an unlocked temporary file must be to be removed as a stopped run's.
inline constexpr int kStaleSeconds = 60;

// The file's folder past its path's links, opened once, and its name there.
struct ReplaceTarget {
  Descriptor folder;
  bool syncable = false;  // `folder` is open for reading
  // A device or FIFO past its links, written in place through `name`.
  bool direct = false;
  std::string name;       // the file's name in `folder`: one part
  std::string path;       // the file as a path, past its links, for messages
  int error = 0;          // the system's error number of a failure
  std::string_view refusal;  // the reason in words of a refusal, or empty
};

// Opens `path`'s folder and follows links at its name, each from its folder by
// the sticky-folder rule, to the final file (which need not exist); a folder
// fails with EISDIR. On failure `folder` is invalid, `error` or `refusal` set.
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

// Starts replacing `target` (kept open until commit or abandon): removes stale
// temporaries and makes a locked one the cleanup registry knows, or is direct.
// Returns false, `error` or `refusal` set and nothing left, on failure.
bool BeginReplacement(const ReplaceTarget& target, Replacement& replacement);

// Appends `bytes`; returns false, with `error` set, when they are not written.
bool WriteReplacement(Replacement& replacement, std::string_view bytes);

// Gives the temporary the old file's mode and owners (new: 0666 less umask),
// syncs it, renames it over, syncs the folder; false keeps the old file.
bool CommitReplacement(Replacement& replacement);

// Gives a replacement up, removing its temporary file.
void AbandonReplacement(Replacement& replacement);

}  // namespace vorlix

#endif  // VORLIX_SUPPORT_TRUST_REPLACE_FILE_H_
