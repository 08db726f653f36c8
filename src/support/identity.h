// The user a run acts as: a process started by root gives up root for the
// owner of its configuration file for good, with that user's groups, so
// that from then on the kernel checks every path, link and folder as it
// would for the board's own account.
#ifndef VORLIX_SUPPORT_IDENTITY_H_
#define VORLIX_SUPPORT_IDENTITY_H_

#include <sys/types.h>

#include <string>
#include <string_view>

namespace vorlix {

// What ActAsUser did. `error` is 0 when the process now acts as the user;
// otherwise the system's error number of the step `step` that failed
// ("initgroups", "setgroups", "setgid", "setuid", "check").
struct IdentityChange {
  int error = 0;
  std::string_view step;
};

// Makes the process act as user `uid` for good: when `uid` has an entry in
// the user database, its groups (initgroups) and its primary group; else
// the one group `fileGroup`, the group of the file it owns. Then the real,
// effective and saved group ids are that group and the user ids `uid`. Each
// step is checked, and so is the result: the ids read back and a setuid(0) that
// must now fail. REQUIRES: the process is root.
IdentityChange ActAsUser(uid_t uid, gid_t fileGroup);

// Returns the name that the user database gives `uid`, or "" when it has
// no entry.
std::string UserName(uid_t uid);

}  // namespace vorlix

#endif  // VORLIX_SUPPORT_IDENTITY_H_
