/*
 * Switches the process to another user for good and looks up names in the user database. Both
 * entry points share one lookup, which also supplies the primary group. The switch sets the group
 * list, group ids and user ids, then checks them, and returns at the first failure with earlier
 * steps still in effect.
 */
#include "support/trust/identity.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <vector>

#include "support/posix/posix.h"

namespace vorlix {
namespace {

// Looks `uid` up in the user database: fills `name` and `group` and returns
// true when it has an entry.
bool LookUpUser(uid_t uid, std::string& name, gid_t& group) {
  const int64_t size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 4096);
  for (;;) {
    passwd entry{};
    passwd* found = nullptr;
    const int err =
        getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found);
    // ERANGE means the entry did not fit: the buffer doubles, 4096 to 8192 and on, and from 1 MiB
    // up the lookup gives up.
    if (err == ERANGE && buffer.size() < (size_t{1} << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (err != 0 || found == nullptr) {
      return false;
    }
    name = entry.pw_name;
    group = entry.pw_gid;
    return true;
  }
}

// An `err` of 0 becomes EPERM, because 0 in the result means success.
IdentityChange Failed(std::string_view step, int err) {
  return {err != 0 ? err : EPERM, step};
}

}  // namespace

IdentityChange ActAsUser(uid_t uid, gid_t fileGroup) {
  std::string name;
  // Stays `fileGroup` when the lookup finds no entry.
  gid_t gid = fileGroup;
  if (LookUpUser(uid, name, gid)) {
    const posix::Status groups = posix::SetGroupsOfUser(name, gid);
    if (!groups.ok()) {
      return Failed("initgroups", groups.error);
    }
  } else if (const posix::Status only = posix::SetOnlyGroup(gid); !only.ok()) {
    return Failed("setgroups", only.error);
  }
  if (const posix::Status group = posix::SetAllGroupIds(gid); !group.ok()) {
    return Failed("setgid", group.error);
  }
  // The user ids go last, since a process that is no longer root cannot set its groups.
  if (const posix::Status user = posix::SetAllUserIds(uid); !user.ok()) {
    return Failed("setuid", user.error);
  }
  const posix::Result<posix::ProcessIds> ids = posix::CurrentIds();
  if (!ids.ok()) {
    return Failed("check", ids.error);
  }
  for (int i = 0; i < 3; ++i) {
    if (ids.value.user[i] != uid || ids.value.group[i] != gid) {
      return Failed("check", EPERM);
    }
  }
  // No way back: root's id must be out of reach now.
  if (uid != 0 && (setuid(0) == 0 || seteuid(0) == 0)) {
    return Failed("check", EPERM);
  }
  return {};
}

std::string UserName(uid_t uid) {
  std::string name;
  gid_t group = 0;
  return LookUpUser(uid, name, group) ? name : std::string();
}

}  // namespace vorlix
