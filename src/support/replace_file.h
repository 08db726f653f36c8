// Replacing a file whole: the new contents go to a temporary file beside it,
// which is renamed over the old one only when it is complete, so that a
// failure at any point leaves the old file as it was. A path that names
// something other than a regular file (a device, a FIFO) is written
// directly instead.
#ifndef VORLIX_SUPPORT_REPLACE_FILE_H_
#define VORLIX_SUPPORT_REPLACE_FILE_H_

#include <string>
#include <string_view>

namespace vorlix {

// The reason given for a symbolic link that is not followed.
inline constexpr std::string_view kUnfollowedLinkReason =
    "a symbolic link of another user in a sticky world-writable directory";

// The length of the random part of a temporary file's name.
inline constexpr size_t kRandomNameLength = 12;

// How old an unlocked temporary file of the same file must be before a
// replacement removes it as left by a stopped process.
inline constexpr int kStaleSeconds = 60;

// A replacement under way.
struct Replacement {
  int fd = -1;            // the temporary file, or the file itself if direct
  std::string target;     // the file replaced, past any symbolic link
  std::string temporary;  // the temporary file; empty when direct
  bool direct = false;    // the target is written in place
  int error = 0;          // the system's error number of a failure
  std::string_view refusal;  // the reason in words of a refusal, or empty
};

// Returns the name of a temporary file for the file `path` with the random
// part `random`: "dir/NAME" gives "dir/.NAME.<random>.tmp", with NAME cut
// short so that the name fits `nameLimit` bytes.
std::string TemporaryNameFor(std::string_view path, std::string_view random,
                             size_t nameLimit);

// Starts replacing `path`: applies the rule for symbolic links in sticky
// world-writable directories, removes the stale temporary files of the
// same target, and makes a new temporary file, locked, that the cleanup
// registry knows. Returns false, with `error` or `refusal` set, when the
// file cannot be replaced; nothing is left behind then.
bool BeginReplacement(std::string_view path, Replacement& replacement);

// Appends `bytes` to the replacement. Returns false, with `error` set, when
// they could not be written.
bool WriteReplacement(Replacement& replacement, std::string_view bytes);

// Completes the replacement: gives the temporary file the permission bits,
// owner and group of the file it replaces (0666 less the umask for a new
// one), and renames it over the target. Returns whether the file was
// replaced; on failure the old file stays and the temporary file is gone.
bool CommitReplacement(Replacement& replacement);

// Gives a replacement up, removing its temporary file.
void AbandonReplacement(Replacement& replacement);

}  // namespace vorlix

#endif  // VORLIX_SUPPORT_REPLACE_FILE_H_
