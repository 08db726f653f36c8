// The user a run acts as: root becomes its configuration's owner for good, so
// the kernel checks every path as it would for the board's own account.
#ifndef VORLIX_SUPPORT_TRUST_IDENTITY_H_
#define VORLIX_SUPPORT_TRUST_IDENTITY_H_

#include <sys/types.h>

#include <string>
#include <string_view>

namespace vorlix {

// 0 once the process acts as the user, else the errno of `step` ("setuid").
struct IdentityChange {
  int error = 0;
  std::string_view step;
};

// Acts for good as `uid` with its database groups, or `fileGroup` alone when
// it has no entry; checks the ids read back and that setuid(0) now fails.
// REQUIRES: the process is root.
IdentityChange ActAsUser(uid_t uid, gid_t fileGroup);

// Returns the user database's name for `uid`, or "".
std::string UserName(uid_t uid);

}  // namespace vorlix

#endif  // VORLIX_SUPPORT_TRUST_IDENTITY_H_
